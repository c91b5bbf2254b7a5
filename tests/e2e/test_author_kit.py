"""A pet author's loop under Wine, with the tools as the portable zip ships
them (nimbet-pack.exe beside nimbet.exe): a new pet, its preview following a
changed frame and key without a restart, a broken manifest that keeps the last
good pet and lists the problem until it is fixed, then validate, pack, and the
pack played by the player."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import harness

BACKGROUND = (0x33, 0x66, 0xcc)
STAR = (255, 0, 255)  # the author's new frame: one colour, so any pixel of it tells
SIDE = 136  # 160 px frames at 85 %
PROBLEMS = "桌宠预览 · 问题"


def windows_path(path):
    """The path on the Wine prefix's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def solid_png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def write_atomically(path, data):
    """As an editor saves: the whole new file in place at once."""
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


class AuthorKitTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nimbet-author-")
        tools = os.path.join(self.work, "Nimbet")
        os.makedirs(tools)
        self.exe = os.path.join(tools, "nimbet.exe")
        self.pack_exe = os.path.join(tools, "nimbet-pack.exe")
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        shutil.copy(harness.tool_path("NIMBET_PACK_EXE"), self.pack_exe)
        self.helper = harness.tool_path("NIMBET_SCREEN_HELPER")
        self.pet = os.path.join(self.work, "小星")
        self.data = None

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)

    def tool(self, desk, *args):
        status, out, err = desk.finish(desk.run(self.pack_exe, list(args), cwd=self.work), timeout=120)
        return status, out, err

    def centre(self, desk, wid):
        x, y, w, h = desk.geometry(wid)
        return desk.screenshot().pixel(x + w // 2, y + h // 2)

    def wait_colour(self, desk, wid, colour, what):
        harness.wait_for(lambda: self.centre(desk, wid) == colour, 15, what)

    def problems(self, desk):
        """The lines of the preview's problem list; None while it is not shown."""
        r = desk.run(self.helper, ["dialog", PROBLEMS])
        status, out, _ = desk.finish(r)
        return out.splitlines() if status == 0 else None

    def test_new_preview_fix_validate_pack_and_play(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            status, out, err = self.tool(desk, "new", windows_path(self.pet), "--name", "小星")
            self.assertEqual(status, 0, err)
            manifest_path = os.path.join(self.pet, "manifest.json")
            with open(manifest_path, encoding="utf-8") as f:
                manifest = json.load(f)
            self.assertEqual(manifest["name"], "小星")

            # The preview, started by the tool, which ends at once; the first
            # Wine program's output goes to a file (Wine's own keep it open).
            log = open(os.path.join(self.work, "preview.txt"), "w+b")
            self.addCleanup(log.close)
            starter = desk.run(self.pack_exe, ["preview", windows_path(self.pet)], cwd=self.work, output=log)
            self.assertEqual(starter.wait(timeout=60), 0)
            wid = desk.find_window("桌宠预览", timeout=60)
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == harness.corner(SIDE)), harness.corner(SIDE))
            desk.paint_background()

            # A frame drawn anew and the manifest changed: idle shows the new
            # frame only, and the other actions go (so the pet stays still).
            write_atomically(os.path.join(self.pet, "frames", "star.png"), solid_png(160, 160, STAR))
            good = dict(manifest)
            good["animations"] = {"idle": dict(manifest["animations"]["idle"], frames=["frames/star.png"], fps=2)}
            good["gaze_tracking"] = None
            good_bytes = json.dumps(good, ensure_ascii=False, indent=2).encode("utf-8")
            write_atomically(manifest_path, good_bytes)
            self.wait_colour(desk, wid, STAR, "the preview did not show the changed frame")
            self.assertIsNone(self.problems(desk))
            place = desk.geometry(wid)

            # Broken: the pet stays as it was and the list says why.
            write_atomically(manifest_path, good_bytes.replace(b'"frames/star.png"', b'"frames/gone.png"'))
            harness.wait_for(lambda: self.problems(desk) is not None, 15, "no problem list")
            lines = "\n".join(self.problems(desk))
            self.assertIn("manifest.json: animations.idle.frames[0]: 缺少动画帧: frames/gone.png", lines)
            self.assertEqual(self.centre(desk, wid), STAR)
            self.assertEqual(desk.geometry(wid), place)
            shots = os.environ.get("NIMBET_E2E_ARTIFACTS", self.work)
            desk.screenshot(save_as=os.path.join(shots, "author-kit-problems.png"))

            # Fixed: the list goes.
            write_atomically(manifest_path, good_bytes)
            harness.wait_for(lambda: self.problems(desk) is None, 15, "the problem list stayed")
            self.assertEqual(self.centre(desk, wid), STAR)

            status, out, err = self.tool(desk, "validate", windows_path(self.pet))
            self.assertEqual(status, 0, err)
            self.assertIn('ok: pet folder "小星"', out)
            pack = os.path.join(self.work, "小星.petpack")
            status, out, err = self.tool(desk, "pack", windows_path(self.pet), windows_path(pack))
            self.assertEqual(status, 0, err)

            # The preview ends from its menu: "退出桌宠" is its last item.
            x, y, w, h = desk.geometry(wid)
            desk.click(x + w // 2, y + h // 2, button=3)
            desk.key(desk.find_popup_menu(), "Up", "Return")
            harness.wait_for(lambda: not desk.x(["xdotool", "search", "--onlyvisible", "--name", "^桌宠预览$"],
                                                check=False).split(), 20, "the preview did not end")
            # It wrote nothing into the pet's folder.
            self.assertFalse(os.path.exists(os.path.join(self.pet, "settings.json")))

            # The pack, opened with the player on a new machine, plays.
            self.data = desk.player_data_folder()
            player = desk.run(self.exe, [windows_path(pack)])
            pet_window = desk.find_window("Nimbet", timeout=60, proc=player)
            self.assertEqual(desk.wait_geometry(pet_window, lambda g: g == harness.corner(SIDE)),
                             harness.corner(SIDE))
            self.wait_colour(desk, pet_window, STAR, "the player did not play the pack")
            self.assertIsNone(player.poll())


if __name__ == "__main__":
    unittest.main()
