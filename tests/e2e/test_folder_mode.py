"""Folder mode: nimbet.exe beside a pet shows it in the right place, drawn
pixel for pixel, and a broken pet ends the process with status 1."""

import json
import os
import shutil
import unittest

import harness

BACKGROUND = (0x33, 0x66, 0xcc)


def expected_frames(folder, scale, actions):
    return harness.frame_dump(folder, scale, actions)


def mismatches(shot, left, top, frame):
    return harness.frame_mismatches(shot, left, top, frame, BACKGROUND)


class FolderModeTest(unittest.TestCase):
    def setUp(self):
        self.folder = harness.pet_folder()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_pet_window_placed_and_drawn(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            proc = desk.run(os.path.join(self.folder, "nimbet.exe"))
            wid = desk.find_window("桌宠", proc=proc)
            desk.paint_background()
            # 160 px frames at the default 85 %: 136 px, 28/24 px inside the corner.
            self.assertEqual(desk.wait_geometry(wid, lambda g: g[2] == 136), (1116, 640, 136, 136))
            frames = expected_frames(self.folder, 0.85, ["idle", "gaze"])
            shot = desk.screenshot(os.path.join(os.environ.get("NIMBET_E2E_ARTIFACTS", self.folder),
                                                "folder-mode.png"))
            # The shown frame is one of the idle or gaze frames, exactly.
            best = min(frames, key=lambda k: mismatches(shot, 1116, 640, frames[k]))
            self.assertEqual(mismatches(shot, 1116, 640, frames[best]), 0, best)
            # Something opaque really is drawn (not an empty window).
            w, h, bgra = frames[best]
            self.assertGreater(sum(1 for i in range(3, len(bgra), 4) if bgra[i] == 255), 1000)
            self.assertIsNone(proc.poll())

    def test_pet_without_idle_frames_ends_with_status_1(self):
        manifest_path = os.path.join(self.folder, "manifest.json")
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        manifest["animations"]["idle"]["frames"] = []
        with open(manifest_path, "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        with harness.WineDesktop() as desk:
            status, _, err = desk.finish(desk.run(os.path.join(self.folder, "nimbet.exe")))
        self.assertEqual(status, 1)
        self.assertIn("manifest.json 缺少 idle 动画\n", err)
        self.assertIn("[pet] manifest.json 缺少 idle 动画：", err)


if __name__ == "__main__":
    unittest.main()
