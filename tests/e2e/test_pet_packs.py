"""Pet packs in player mode: a .petpack dropped on the pet (WM_DROPFILES,
posted by nimbet-dropfiles as the shell would) is installed and shown, a
second start with a .petpack path hands it to the running player, which
installs and shows it, the .petpack file type is registered for the user,
and a pet in folder mode takes no drops."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

import harness

BACKGROUND = (0x33, 0x66, 0xcc)
SCALE = 0.85
# The library's pet has 120 px frames (102 px shown); the packed one 160 px (136 px).
SMALL, BIG = 102, 136


def windows_path(path):
    """The path on the Wine prefix's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class PetPackTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nimbet-packs-")
        self.exe = os.path.join(self.work, "player", "nimbet.exe")
        os.makedirs(os.path.dirname(self.exe))
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        self.downloads = os.path.join(self.work, "downloads")
        os.makedirs(self.downloads)
        self.data = None

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)

    def pack(self, name, size):
        """A .petpack of the sample pet at `size` px named `name`, in the downloads folder."""
        folder = os.path.join(self.work, "src-" + name)
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), folder, "--size", str(size)], check=True)
        manifest = os.path.join(folder, "manifest.json")
        with open(manifest, encoding="utf-8") as f:
            m = json.load(f)
        m["name"] = name
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump(m, f, ensure_ascii=False)
        path = os.path.join(self.downloads, name + ".petpack")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for root, _, files in os.walk(folder):
                for file in sorted(files):
                    full = os.path.join(root, file)
                    z.write(full, os.path.relpath(full, folder).replace(os.sep, "/"))
        return path

    def library(self, desk):
        """%APPDATA%\\Nimbet with one hand-made pet, Bravo (p-b, 120 px), playing quietly."""
        self.data = desk.player_data_folder()
        folder = os.path.join(self.data, "pets", "p-b")
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), folder, "--size", "120"], check=True)
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": "p-b", "quietMode": True}, f)

    def settings(self):
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def start(self, desk):
        player = desk.run(self.exe)
        wid = desk.find_window("Nimbet", proc=player)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == harness.corner(SMALL)), harness.corner(SMALL))
        desk.paint_background()
        return player, wid

    def dismiss_box(self, desk, pet_window, timeout=30):
        """Presses Return in the box titled "Nimbet" (the pet's window has that title too)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = desk.x(["xdotool", "search", "--onlyvisible", "--name", "^Nimbet$"], check=False).split()
            boxes = [w for w in found if w != pet_window]
            if boxes:
                desk.key(boxes[0], "Return")
                return
            time.sleep(0.1)
        self.fail("no box titled Nimbet")

    def assert_shows_the_new_pet(self, desk, player, wid, name):
        """The pet named `name` is active, installed and drawn where the window now is."""
        deadline = time.time() + 20
        while time.time() < deadline and self.settings().get("activePetId") == "p-b":
            time.sleep(0.1)
        active = self.settings()["activePetId"]
        folder = os.path.join(self.data, "pets", active)
        with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["name"], name)
        # The window grew around its bottom centre.
        x, y, _, _ = harness.corner(SMALL)
        grown = (x + (SMALL - BIG) // 2, y + SMALL - BIG, BIG, BIG)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == grown), grown)
        frames = harness.frame_dump(folder, SCALE, ["idle", "gaze"])
        artifacts = os.environ.get("NIMBET_E2E_ARTIFACTS", self.work)
        deadline = time.time() + 10
        while True:
            shot = desk.screenshot()
            best = min(frames, key=lambda k: harness.frame_mismatches(shot, grown[0], grown[1], frames[k], BACKGROUND))
            bad = harness.frame_mismatches(shot, grown[0], grown[1], frames[best], BACKGROUND)
            if bad == 0 or time.time() > deadline:
                break
            time.sleep(0.2)
        if bad:
            desk.screenshot(save_as=os.path.join(artifacts, "pet-packs-" + name + ".png"))
        self.assertEqual(bad, 0, best)
        self.assertIsNone(player.poll())
        # The pack stays where the user keeps it.
        self.assertTrue(os.path.exists(os.path.join(self.downloads, name + ".petpack")))

    def test_a_pack_dropped_on_the_pet_is_installed_and_shown(self):
        pack = self.pack("Alpha", 160)
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk)
            player, wid = self.start(desk)
            dropper = desk.run(harness.tool_path("NIMBET_DROPFILES"), ["Nimbet", windows_path(pack)],
                               cwd=self.work)
            status, _, err = desk.finish(dropper)
            self.assertEqual(status, 0, err)
            # The pack is the same character as the hand-made Bravo: it
            # replaces Bravo only because the user says so (Yes is the default).
            desk.key(desk.find_window("替换宠物", proc=player), "Return")
            self.dismiss_box(desk, wid)  # "“Alpha”已添加。"
            self.assert_shows_the_new_pet(desk, player, wid, "Alpha")

    def test_a_second_start_with_a_pack_hands_it_to_the_running_player(self):
        self.pack("Alpha", 160)
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk)
            player, wid = self.start(desk)
            # As Explorer starts it, but with a path relative to the second
            # start's own folder: it is made absolute before it is handed over.
            second = desk.run(self.exe, ["Alpha.petpack"], cwd=self.downloads)
            status, _, _ = desk.finish(second, timeout=60)
            self.assertEqual(status, 0)
            # The running player takes the spool on its next behaviour tick,
            # and asks before the pack replaces the hand-made Bravo.
            desk.key(desk.find_window("替换宠物", timeout=40, proc=player), "Return")
            self.dismiss_box(desk, wid)
            self.assert_shows_the_new_pet(desk, player, wid, "Alpha")

            def value(key, name=None):
                return subprocess.run(["wine", "reg", "query", key] + (["/v", name] if name else ["/ve"]),
                                      env=desk.env, capture_output=True).stdout.decode("utf-8", "replace")

            self.assertIn("Nimbet.petpack", value(r"HKCU\Software\Classes\.petpack"))
            self.assertIn("Nimbet.petpack", value(r"HKCU\Software\Classes\.petpack\OpenWithProgids", "Nimbet.petpack"))
            self.assertIn('nimbet.exe" "%1"', value(r"HKCU\Software\Classes\Nimbet.petpack\shell\open\command"))
            self.assertIn('nimbet.exe",0', value(r"HKCU\Software\Classes\Nimbet.petpack\DefaultIcon"))

    def test_a_pet_in_folder_mode_takes_no_drops(self):
        pack = self.pack("Alpha", 160)
        folder = harness.pet_folder()
        self.addCleanup(shutil.rmtree, folder, True)
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            pet = desk.run(os.path.join(folder, "nimbet.exe"))
            desk.find_window("桌宠", proc=pet)
            dropper = desk.run(harness.tool_path("NIMBET_DROPFILES"), ["桌宠", windows_path(pack)], cwd=self.work)
            status, _, _ = desk.finish(dropper)
            self.assertEqual(status, 3)  # the shell would not drop there
            self.assertIsNone(pet.poll())


if __name__ == "__main__":
    unittest.main()
