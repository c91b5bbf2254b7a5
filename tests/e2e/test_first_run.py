"""The first run against the local account service: an empty library and a
nimlink:// pair link on the command line pair the computer, the user picks
the account's pet, and the player downloads, checks, installs and plays it."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

import harness


class FirstRunTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nimbet-first-run-")
        self.exe = os.path.join(self.work, "nimbet.exe")
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        ready = os.path.join(self.work, "ready")
        self.service = subprocess.Popen([harness.tool_path("NIMBET_DEVSERVICE"), "--sample", "--port", "0",
                                         "--ready-file", ready, "--quiet"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not (os.path.exists(ready) and os.path.getsize(ready) > 0) and time.time() < deadline:
            time.sleep(0.05)
        with open(ready) as f:
            self.base = f.readline().strip()
        self.data = None

    def tearDown(self):
        self.service.terminate()
        self.service.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)

    def issue_code(self):
        request = urllib.request.Request(self.base + "/__control/pair-codes", data=b"{}", method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)["code"]

    def test_a_pair_link_installs_the_chosen_pet_and_plays_it(self):
        code = self.issue_code()
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.data = desk.player_data_folder()

            player = desk.run(self.exe, ["nimlink://pair/" + code], env={"NIMBET_API_BASE": self.base})
            # The account's pets; the first row starts out selected.
            choice = desk.find_window("从账号添加宠物", proc=player)
            desk.key(choice, "Return")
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
            self.assertEqual(state["pairedServerBase"], self.base)
            self.assertEqual([p["localDirId"] for p in state["pets"]], [active])
            self.assertIsNone(player.poll())


if __name__ == "__main__":
    unittest.main()
