"""The language: an English Windows reads English everywhere (the
installer's first page, a box, the pair-code prompt, the pet's menu), and
NIMBET_LANGUAGE or settings.json's "language" choose another. The other
end-to-end tests run a Chinese Windows and read Chinese."""

import json
import os
import shutil
import tempfile
import unittest

import harness

ENGLISH = "en_US.UTF-8"
NO_SERVICE = {"NIMBET_API_BASE": "http://127.0.0.1:9"}


class EnglishTest(unittest.TestCase):
    def setUp(self):
        self.exe_dir = tempfile.mkdtemp(prefix="nimbet-english-")
        self.exe = os.path.join(self.exe_dir, "nimbet.exe")
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        self.folder = None
        self.shots = os.environ.get("NIMBET_E2E_ARTIFACTS", self.exe_dir)

    def tearDown(self):
        shutil.rmtree(self.exe_dir, ignore_errors=True)
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def shot(self, desk, name):
        desk.screenshot(save_as=os.path.join(self.shots, f"language-{name}.png"))

    def stop(self, desk, proc):
        proc.kill()
        desk.finish(proc)

    def first_start(self, desk, settings=None, env=None):
        """Player mode with an empty library: the box that says so is shown
        first; returns the player."""
        data = desk.player_data_folder()
        if settings is not None:
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
                json.dump(settings, f)
        return desk.run(self.exe, env={**NO_SERVICE, **(env or {})})

    def test_an_english_windows_reads_english(self):
        with harness.WineDesktop(locale=ENGLISH) as desk:
            installer = desk.run(harness.tool_path("NIMBET_INSTALLER"))
            desk.find_window("Nimbet Setup", timeout=60, proc=installer)
            self.shot(desk, "installer-en")
            self.stop(desk, installer)

            player = self.first_start(desk)
            box = desk.find_window("No pets yet", timeout=60, proc=player)
            self.shot(desk, "box-en")
            desk.key(box, "Return")
            prompt = desk.find_window("Link account", proc=player)
            self.shot(desk, "pair-prompt-en")
            desk.key(prompt, "Escape")
            self.stop(desk, player)

            # The menu, on a pet of a folder.
            self.folder = harness.pet_folder()
            pet = desk.run(os.path.join(self.folder, "nimbet.exe"))
            wid = desk.find_window("Pet", timeout=60, proc=pet)
            _, _, width, height = desk.wait_geometry(wid, lambda g: g[2] == 136)
            desk.click_in(wid, width // 2, height * 3 // 4, button=3)
            desk.find_popup_menu()
            self.shot(desk, "menu-en")
            self.stop(desk, pet)

    def test_the_variable_and_the_settings_choose_over_windows(self):
        with harness.WineDesktop(locale=ENGLISH) as desk:
            player = self.first_start(desk, settings={"language": "zh"})
            desk.find_window("还没有宠物入住", timeout=60, proc=player)
            self.stop(desk, player)
            # The variable goes before the settings.
            player = self.first_start(desk, settings={"language": "zh"}, env={"NIMBET_LANGUAGE": "en"})
            desk.find_window("No pets yet", timeout=60, proc=player)
            self.stop(desk, player)

        with harness.WineDesktop() as desk:
            player = self.first_start(desk)
            box = desk.find_window("还没有宠物入住", timeout=60, proc=player)
            desk.key(box, "Return")
            desk.find_window("连接账号", proc=player)
            self.shot(desk, "pair-prompt-zh")
            self.stop(desk, player)


if __name__ == "__main__":
    unittest.main()
