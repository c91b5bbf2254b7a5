"""The first run against the local account service: an empty library, a pair
code typed into the dialog or a nimlink:// pair link on the command line pair
the computer, the user picks the account's pet, and the player downloads,
checks, installs and plays it."""

import json
import os
import unittest

import harness


class FirstRunTest(harness.AccountTestCase):
    def setUp(self):
        super().setUp()
        self.start_service()

    def assert_installed_and_playing(self, desk, player):
        wid = desk.find_window("Nimbet", timeout=60, proc=player)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g[2] == 136), (1116, 640, 136, 136))
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            active = json.load(f)["activePetId"]
        self.assertTrue(os.path.exists(os.path.join(self.data, "pets", active, "manifest.json")))
        with open(os.path.join(self.data, "device.bin"), "rb") as f:
            stored = f.read()
        self.assertTrue(stored.startswith(b"dpapi1\n"))
        self.assertNotIn(b"secret", stored)
        with open(os.path.join(self.data, "link-state.json"), encoding="utf-8") as f:
            state = json.load(f)
        self.assertEqual(state["pairedServerBase"], self.service.base)
        self.assertEqual([p["localDirId"] for p in state["pets"]], [active])
        self.assertIsNone(player.poll())

    def test_a_pair_link_installs_the_chosen_pet_and_plays_it(self):
        code = self.service.issue_code()
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.data = desk.player_data_folder()
            player = desk.run(self.exe, ["nimlink://pair/" + code], env={"NIMBET_API_BASE": self.service.base})
            # The account's pets; the first row starts out selected.
            choice = desk.find_window("从账号添加宠物", proc=player)
            # The same link clicked again meanwhile is handed over to the
            # first start, which has already paired with it.
            again = desk.run(self.exe, ["nimlink://pair/" + code], env={"NIMBET_API_BASE": self.service.base})
            self.assertEqual(desk.finish(again)[0], 0)
            desk.key(choice, "Return")
            self.assert_installed_and_playing(desk, player)
            # The spool is read within 7.5 s; the code is not paired twice.
            with self.assertRaises(TimeoutError):
                desk.find_window("连接失败", timeout=10, proc=player)

    def test_a_typed_pair_code_installs_the_chosen_pet_and_plays_it(self):
        code = self.service.issue_code()
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.data = desk.player_data_folder()
            player = desk.run(self.exe, env={"NIMBET_API_BASE": self.service.base})
            desk.key(desk.find_window("还没有宠物入住", proc=player), "Return")
            prompt = desk.find_window("连接账号", proc=player)
            # Lower case and without the hyphen is fine too; Enter connects.
            desk.type_text(prompt, code.replace("-", "").lower())
            desk.key(prompt, "Return")
            desk.key(desk.find_window("从账号添加宠物", timeout=60, proc=player), "Return")
            self.assert_installed_and_playing(desk, player)


if __name__ == "__main__":
    unittest.main()
