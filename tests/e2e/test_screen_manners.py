"""How the pet shares the screen under Wine: it steps aside for a full-screen
window and comes back where it was, walks on the second monitor it was
dragged to and keeps inside its work area, comes home when that monitor
goes, and stops drawing while the session is locked."""

import json
import os
import shutil
import subprocess
import time
import unittest

import harness

# 160 px frames at the default 85 %: 136 px, 28/24 px inside the work area's corner.
HOME = (1116, 640, 136, 136)


def write_settings(folder, **values):
    with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(values, f)


def mapped(desk, wid):
    out = desk.x(["xwininfo", "-id", wid], check=False)
    return "IsViewable" in out



class ScreenMannersTest(unittest.TestCase):
    def setUp(self):
        self.folder = harness.pet_folder()
        self.exe = os.path.join(self.folder, "nimbet.exe")
        self.helper = harness.tool_path("NIMBET_SCREEN_HELPER")
        with open(os.path.join(self.folder, "manifest.json"), encoding="utf-8") as f:
            self.manifest = json.load(f)
        write_settings(self.folder, quietMode=True)  # no walk or sleep of its own

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, desk):
        # The pointer rests on the gaze anchor: elsewhere the eyes follow it
        # and one gaze frame stands still for good.
        # Wine puts the pointer in the middle of the screen as it starts: it is
        # started first, by the helper.
        self.assertEqual(desk.finish(desk.run(self.helper, ["monitors"]))[0], 0)
        anchor = self.manifest["gaze_tracking"]["anchor"]
        desk.mouse_move(HOME[0] + round(HOME[2] * anchor["x"]), HOME[1] + round(HOME[3] * anchor["y"]))
        proc = desk.run(self.exe)
        wid = desk.find_window("桌宠", proc=proc)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == HOME), HOME)
        return proc, wid

    def pet_pixels(self, desk, at=HOME):
        shot = desk.screenshot()
        x, y, w, h = at
        return bytes(b for row in range(y, y + h) for b in shot.data[3 * (row * shot.width + x):3 * (row * shot.width + x + w)])

    def test_steps_aside_for_a_full_screen_window_and_comes_back_in_place(self):
        with harness.WineDesktop(1280, 800) as desk:
            proc, wid = self.start(desk)
            cover = desk.run(self.helper, ["fullscreen"])
            harness.wait_for(lambda: not mapped(desk, wid), 10, "the pet did not step aside")
            time.sleep(1.5)
            self.assertFalse(mapped(desk, wid))
            cover.kill()
            cover.wait()
            harness.wait_for(lambda: mapped(desk, wid), 10, "the pet did not come back")
            self.assertEqual(desk.geometry(wid), HOME)
            self.assertIsNone(proc.poll())

    def follows_the_pointer(self, desk):
        """Whether the pet's eyes (its gaze frames) follow the pointer from its
        left to its right: a change that only drawing shows."""
        x, y, w, h = HOME
        desk.mouse_move(x - 200, y + h // 2)
        time.sleep(1.5)
        left = self.pet_pixels(desk)
        desk.mouse_move(x + w + 200, y + h // 2)
        time.sleep(1.5)
        return self.pet_pixels(desk) != left

    def test_stops_drawing_while_the_session_is_locked(self):
        wm_wtssession_change, lock, unlock = "0x02B1", "7", "8"
        with harness.WineDesktop(1280, 800) as desk:
            proc, wid = self.start(desk)
            desk.paint_background()
            self.assertTrue(self.follows_the_pointer(desk), "the pet's eyes do not follow the pointer")
            self.assertEqual(desk.finish(desk.run(self.helper, ["post", "桌宠", wm_wtssession_change, lock]))[0], 0)
            time.sleep(0.5)
            self.assertFalse(self.follows_the_pointer(desk), "the pet draws while the session is locked")
            self.assertTrue(mapped(desk, wid))
            self.assertEqual(desk.finish(desk.run(self.helper, ["post", "桌宠", wm_wtssession_change, unlock]))[0], 0)
            self.assertTrue(self.follows_the_pointer(desk), "the pet does not draw again after the unlock")
            self.assertEqual(desk.geometry(wid), HOME)
            self.assertIsNone(proc.poll())

    def test_on_a_second_monitor_the_pet_walks_there_keeps_inside_and_comes_home_when_it_goes(self):
        second = (1280, 0, 1024, 768)
        with harness.WineDesktop(1280, 800, screens=[(1280, 800), (1024, 768)], scratch_prefix=True) as desk:
            status, out, _ = desk.finish(desk.run(self.helper, ["monitors"]))
            self.assertEqual(status, 0)
            self.assertEqual(monitors(out), [(0, 0, 1280, 800) * 2, (1280, 0, 2304, 768) * 2])
            proc, wid = self.start(desk)
            desk.paint_background()
            anchor = self.manifest["gaze_tracking"]["anchor"]
            gx, gy = HOME[0] + round(HOME[2] * anchor["x"]), HOME[1] + round(HOME[3] * anchor["y"])
            desk.drag(gx, gy, gx + 800, gy - 300, steps=16)
            moved = (HOME[0] + 800, HOME[1] - 300, HOME[2], HOME[3])
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == moved), moved)
            # "桌面散步" from the menu: its place is after the standard actions
            # the pet has before it, below the greyed count of actions, which
            # the first Down highlights all the same.
            standard = ["idle", "lookaround", "sleep", "react", "walk"]
            index = [a for a in standard if a in self.manifest["animations"]].index("walk")
            desk.click(moved[0] + 60, moved[1] + 60, button=3)
            menu = desk.find_popup_menu()
            desk.key(menu, *(["Down"] * (index + 2)), "Return")
            desk.wait_gone(menu)
            # The walk ends within the second monitor's work area.
            harness.wait_for(lambda: desk.geometry(wid)[0] != moved[0], 10, "the pet did not walk")
            x, y, w, h = self.wait_still(desk, wid)
            self.assertGreaterEqual(x, second[0])
            self.assertLessEqual(x + w, second[0] + second[2])
            self.assertEqual(y, moved[1])
            if os.environ.get("NIMBET_TWO_MONITORS_SHOT"):  # for the record, by hand
                desk.screenshot(save_as=os.environ["NIMBET_TWO_MONITORS_SHOT"])

            # A panel takes the lower half of the second monitor: the pet
            # moves up inside what is left, where it stood across.
            desk.set_work_areas([(0, 0, 1280, 800), (1280, 0, 1024, 384)])
            self.assertEqual(desk.finish(desk.run(self.helper, ["display", "apply"]))[0], 0)
            inside = (x, 384 - h, w, h)
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == inside), inside)

            # Unplugged: the pet comes back to where it starts on the primary.
            self.assertEqual(desk.finish(desk.run(self.helper, ["display", "off", "2"]))[0], 0)
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == HOME), HOME)
            status, out, _ = desk.finish(desk.run(self.helper, ["monitors"]))
            self.assertEqual(monitors(out), [(0, 0, 1280, 800) * 2])
            self.assertIsNone(proc.poll())

    @staticmethod
    def wait_still(desk, wid, settle=1.5, timeout=30):
        """The window's geometry once it has not changed for `settle` seconds."""
        last, still_since = desk.geometry(wid), time.time()
        deadline = time.time() + timeout
        while time.time() < deadline and time.time() - still_since < settle:
            time.sleep(0.1)
            now = desk.geometry(wid)
            if now != last:
                last, still_since = now, time.time()
        return last


def monitors(helper_output):
    """The helper's monitor lines as tuples: the monitor's rectangle, then
    its work area, each left, top, right, bottom."""
    return [tuple(int(v) for v in line.split()) for line in helper_output.splitlines() if line.strip()]


if __name__ == "__main__":
    unittest.main()
