"""The living pet under Wine: a drag moves the window with the pointer, a
click makes the pet react, and the right-click menu switches quiet mode on
(saved beside the executable) and ends the program."""

import json
import os
import shutil
import time
import unittest

import harness

BACKGROUND = (0x33, 0x66, 0xcc)
SCALE = 0.85
# 160 px frames at the default 85 %: 136 px, 28/24 px inside the work area's corner.
HOME = (1116, 640, 136, 136)


def edit_manifest(folder, change):
    path = os.path.join(folder, "manifest.json")
    with open(path, encoding="utf-8") as f:
        manifest = json.load(f)
    change(manifest)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False)


def write_settings(folder, **values):
    with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(values, f)


class LivingPetTest(unittest.TestCase):
    def setUp(self):
        self.folder = harness.pet_folder()
        self.exe = os.path.join(self.folder, "nimbet.exe")
        self.frames = harness.frame_dump(self.folder, SCALE, ["idle", "gaze", "pickup", "land", "react", "petted"])
        # A point that is opaque in every pose: the pet is under the pointer there.
        gx, gy = harness.opaque_point(self.frames)
        self.grab = (HOME[0] + gx, HOME[1] + gy)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, desk):
        proc = desk.run(self.exe)
        wid = desk.find_window("桌宠", proc=proc)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == HOME), HOME)
        return proc, wid

    def artifact(self, name):
        return os.path.join(os.environ.get("NIMBET_E2E_ARTIFACTS", self.folder), name)

    def test_drag_moves_the_window_by_the_pointer_offset(self):
        write_settings(self.folder, quietMode=True)  # no walk of its own meanwhile
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            proc, wid = self.start(desk)
            x0, y0 = self.grab
            desk.drag(x0, y0, x0 - 300, y0 - 200, steps=12)
            moved = (HOME[0] - 300, HOME[1] - 200, HOME[2], HOME[3])
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == moved), moved)
            self.assertIsNone(proc.poll())

    def test_click_plays_react(self):
        # A slow react (1 fps) keeps its first frame on screen for a second.
        edit_manifest(self.folder, lambda m: m["animations"]["react"].update(fps=1))
        write_settings(self.folder, quietMode=True)
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            proc, _ = self.start(desk)
            desk.paint_background()
            desk.click(*self.grab)
            desk.mouse_move(5, 5)  # away from the pet: no petting
            time.sleep(0.3)
            shot = desk.screenshot(self.artifact("click-react.png"))
            self.assertEqual(harness.frame_mismatches(shot, HOME[0], HOME[1], self.frames[("react", 0)], BACKGROUND), 0)
            # And it is not an idle or gaze pose that happens to look alike.
            for key, frame in self.frames.items():
                if key[0] in ("idle", "gaze"):
                    self.assertGreater(harness.frame_mismatches(shot, HOME[0], HOME[1], frame, BACKGROUND), 0, key)
            self.assertIsNone(proc.poll())

    def test_menu_switches_quiet_mode_on_and_exits(self):
        settings = os.path.join(self.folder, "settings.json")
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            proc, wid = self.start(desk)
            # From the bottom: "退出桌宠", (separator), "桌宠大小", "安静模式".
            offset = (self.grab[0] - HOME[0], self.grab[1] - HOME[1])
            desk.click_in(wid, *offset, button=3)
            menu = desk.find_popup_menu()
            desk.key(menu, "Up", "Up", "Up", "Return")
            deadline = time.time() + 10
            while not os.path.exists(settings) and time.time() < deadline:
                time.sleep(0.1)
            with open(settings, encoding="utf-8") as f:
                self.assertEqual(f.read(), '{\n  "activePetId": "",\n  "quietMode": true,\n  "displayScale": 0.85\n}\n')
            desk.wait_gone(menu)
            self.assertIsNone(proc.poll())

            # Quiet now, it stays where it is; the next menu ends the program.
            desk.click_in(wid, *offset, button=3)
            menu = desk.find_popup_menu()
            desk.key(menu, "Up", "Return")
            status, _, err = desk.finish(proc, timeout=30)
            self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
