"""Player mode out of the user's way under Wine: with "鼠标穿透" a click on
the pet reaches the window beneath it until the tray menu turns it off, the
hotkey hides and shows the pet, and a pet dropped somewhere starts there
again after a restart."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

SIDE = 136  # 160 px frames at the default 85 %
HOME = harness.corner(SIDE)



class OutOfTheWayTest(unittest.TestCase):
    def setUp(self):
        self.exe_dir = tempfile.mkdtemp(prefix="nimbet-away-")
        self.exe = os.path.join(self.exe_dir, "nimbet.exe")
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        self.helper = harness.tool_path("NIMBET_SCREEN_HELPER")
        self.data = None

    def tearDown(self):
        shutil.rmtree(self.exe_dir, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)

    def library(self, desk, **settings):
        """One pet (the sample at 160 px) in %APPDATA%\\Nimbet, with these
        settings; quiet, so that it stays where it is put."""
        self.data = desk.player_data_folder()
        folder = os.path.join(self.data, "pets", "p-a")
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), folder], check=True)
        with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
            self.anchor = json.load(f)["gaze_tracking"]["anchor"]
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": "p-a", "quietMode": True, **settings}, f)

    def settings(self):
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def settled_settings(self, predicate, what):
        def ok():
            try:
                return predicate(self.settings())
            except (OSError, ValueError, KeyError):
                return False

        harness.wait_for(ok, 10, f"{what}: {self.settings()}")

    def start(self, desk, at=HOME):
        player = desk.run(self.exe)
        wid = desk.find_window("Nimbet", proc=player)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == at), at)
        return player, wid

    def grip(self, at):
        """A point of the pet that is opaque in every frame: its gaze anchor."""
        x, y, w, h = at
        return x + round(w * self.anchor["x"]), y + round(h * self.anchor["y"])

    def shown(self, desk, wid):
        return wid in desk.x(["xdotool", "search", "--onlyvisible", "--name", "^Nimbet$"], check=False).split()

    def tray_menu(self, desk):
        # Wine keeps notification icons in a window of its own; ours is the
        # only one, at its left end.
        tray = desk.find_window("Wine System Tray")
        x, y, _, h = desk.geometry(tray)
        desk.click(x + h // 2, y + h // 2, button=3)
        return desk.find_popup_menu()

    def quit(self, desk, player, wid):
        """"退出桌宠", the last item of the pet's menu."""
        desk.click(*self.grip(desk.geometry(wid)), button=3)
        menu = desk.find_popup_menu()
        desk.key(menu, "Up", "Return")
        self.assertEqual(desk.finish(player, timeout=30)[0], 0)

    def test_click_through_lets_clicks_reach_the_window_beneath_until_the_tray_turns_it_off(self):
        with harness.WineDesktop(1280, 800) as desk:
            self.library(desk, clickThrough=True)
            x, y, w, h = HOME
            # A plain window where the pet will stand, counting the presses
            # it gets; shown first, as without a window manager the window
            # mapped last is on top whatever Windows would stack.
            # Its output goes to a file: as the first Wine program it starts
            # Wine's own, which keep a pipe open after it ends.
            counted = open(os.path.join(self.exe_dir, "clicktarget.txt"), "w+b")
            self.addCleanup(counted.close)
            target = desk.run(self.helper, ["clicktarget", str(x), str(y), str(x + w), str(y + h), "40"],
                              output=counted)
            desk.find_window("nimbet-e2e-clicktarget", proc=target)
            player, wid = self.start(desk)
            gx, gy = self.grip(HOME)
            desk.mouse_move(gx - 300, gy)
            desk.click(gx, gy)
            time.sleep(1)

            # "鼠标穿透" in the tray's menu, fourth from its end ("退出桌宠",
            # "我的宠物", "桌宠大小"), turns it off.
            menu = self.tray_menu(desk)
            desk.key(menu, "Up", "Up", "Up", "Up", "Return")
            desk.wait_gone(menu)
            self.settled_settings(lambda s: s["clickThrough"] is False, "click-through stayed on")
            desk.mouse_move(gx - 300, gy)
            desk.click(gx, gy)  # the pet's own now

            self.assertEqual(target.wait(timeout=60), 0)
            counted.seek(0)
            # Wine's own messages share the file; the count is a line of its own.
            lines = counted.read().decode(errors="replace").replace("\r", "").splitlines()
            presses = [line for line in lines if line.strip().isdigit()]
            self.assertEqual(presses, ["1"], "only the click made while the pet let clicks through")
            self.assertTrue(self.shown(desk, wid))
            self.assertIsNone(player.poll())

    def test_the_hotkey_hides_and_shows_the_pet(self):
        with harness.WineDesktop(1280, 800) as desk:
            self.library(desk)
            player, wid = self.start(desk)
            for expected in (False, True):
                self.assertEqual(desk.finish(desk.run(self.helper, ["key", "ctrl+alt+shift+p"]))[0], 0)
                harness.wait_for(lambda: self.shown(desk, wid) == expected, 10,
                                 "the pet was not shown" if expected else "the pet was not hidden")
                time.sleep(1)  # two presses, not one held down
            self.assertEqual(desk.geometry(wid), HOME)
            self.assertIsNone(player.poll())

    def test_a_pet_dropped_elsewhere_starts_there_after_a_restart(self):
        with harness.WineDesktop(1280, 800) as desk:
            self.library(desk)
            player, wid = self.start(desk)
            gx, gy = self.grip(HOME)
            desk.drag(gx, gy, gx - 700, gy - 250, steps=12)
            # Where it landed: on a busy machine Wine may not hand over the
            # drag's last step before the release, and the pet stays one step
            # short. What counts here is that the next start finds that spot.
            harness.wait_for(lambda: desk.geometry(wid)[0] <= HOME[0] - 600, 10, "the pet was not dragged")
            time.sleep(1)
            moved = desk.geometry(wid)
            self.assertLessEqual(abs(moved[0] - (HOME[0] - 700)), 60, moved)
            self.assertLessEqual(abs(moved[1] - (HOME[1] - 250)), 25, moved)
            self.settled_settings(lambda s: "petPlace" in s, "the place was not saved")
            self.assertEqual(self.settings()["petPlace"]["monitor"], "\\\\.\\DISPLAY1")
            self.quit(desk, player, wid)

            player, wid = self.start(desk, at=moved)
            self.assertIsNone(player.poll())


if __name__ == "__main__":
    unittest.main()
