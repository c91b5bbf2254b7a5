"""Folder mode: nimbet.exe beside a pet shows it in the right place, drawn
pixel for pixel, and a broken pet ends the process with status 1."""

import json
import os
import shutil
import subprocess
import unittest

import harness

BACKGROUND = (0x33, 0x66, 0xcc)


def expected_frames(folder, scale, actions):
    """Every frame of the actions as the player builds them: {(action, i): (w, h, bgra)}."""
    raw = subprocess.run([harness.tool_path("NIMBET_FRAMEDUMP"), folder, str(scale), *actions],
                         check=True, capture_output=True).stdout
    frames, pos = {}, 0
    while pos < len(raw):
        end = raw.index(b"\n", pos)
        action, index, w, h = raw[pos:end].decode().split()
        w, h = int(w), int(h)
        frames[(action, int(index))] = (w, h, raw[end + 1:end + 1 + w * h * 4])
        pos = end + 1 + w * h * 4
    return frames


def mismatches(shot, left, top, frame):
    """Opaque pixels must show exactly; fully transparent ones must show the desktop."""
    w, h, bgra = frame
    bad = 0
    for y in range(h):
        for x in range(w):
            b, g, r, a = bgra[4 * (y * w + x):4 * (y * w + x) + 4]
            seen = shot.pixel(left + x, top + y)
            if a == 255 and seen != (r, g, b):
                bad += 1
            elif a == 0 and seen != BACKGROUND:
                bad += 1
    return bad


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
