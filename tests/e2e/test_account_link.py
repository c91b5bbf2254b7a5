"""A running player and the local account service: a pair link handed over
by a second start pairs the running player, and "检查宠物更新" after the
service changed one frame downloads only that file and shows the new frame."""

import json
import os
import struct
import subprocess
import tempfile
import time
import unittest

import harness

MAGENTA = (255, 0, 255)


def noon_time_zone():
    """A time zone in which it is about noon now, so that the pet is awake
    and idles (it sleeps at night)."""
    offset = (12 - time.gmtime().tm_hour) % 24
    return f"NIM-{offset}" if offset <= 12 else f"NIM+{24 - offset}"


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return struct.unpack(">II", header[16:24])


class AccountLinkTest(harness.AccountTestCase):
    def setUp(self):
        super().setUp()
        self.pets = os.path.join(self.work, "pets")
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), os.path.join(self.pets, "sample")], check=True)
        self.log = os.path.join(self.work, "requests.log")
        self.start_service(pets=self.pets, log_path=self.log)

    def requests(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [line.split()[2] for line in f if line.startswith("[devservice] ")]

    def dismiss(self, desk, title, player, timeout=60):
        desk.key(desk.find_window(title, timeout=timeout, proc=player), "Return")

    def test_a_second_start_pairs_the_running_player_and_an_update_shows_the_changed_frame(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.data = desk.player_data_folder()
            env = {"NIMBET_API_BASE": self.service.base, "TZ": noon_time_zone()}
            player = desk.run(self.exe, ["nimlink://pair/" + self.service.issue_code()], env=env)
            self.dismiss(desk, "从账号添加宠物", player)
            wid = desk.find_window("Nimbet", timeout=60, proc=player)
            left, top, width, height = desk.wait_geometry(wid, lambda g: g[2] == 136)

            # A link opened while the player runs: the second start hands it
            # over and ends; the running player, paired already, asks before
            # the link moves it (Yes is the default) and pairs with it.
            second = desk.run(self.exe, ["nimlink://pair/" + self.service.issue_code()], env=env)
            status, _, _ = desk.finish(second, timeout=60)
            self.assertEqual(status, 0)
            self.dismiss(desk, "连接账号", player)
            self.dismiss(desk, "已连接账号", player)
            self.assertEqual(sum(1 for r in self.requests() if r == "/api/client/pair"), 2)

            # The service's pet changes one frame: the eyes looking west
            # (the pet looks towards the pointer while it idles).
            with open(os.path.join(self.pets, "sample", "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            gaze = manifest["gaze_tracking"]
            frame = manifest["animations"][gaze["action"]]["frames"][gaze["direction_frames"]["w"]]
            path = os.path.join(self.pets, "sample", frame)
            w, h = png_size(path)
            subprocess.run(["convert", "-size", f"{w}x{h}", "xc:#ff00ff", "PNG32:" + path], check=True)
            before = len(self.requests())

            # "我的宠物" (second from the bottom), then "检查宠物更新": three
            # items below the only pet.
            desk.click_in(wid, width // 2, height * 3 // 4, button=3)
            menu = desk.find_popup_menu()
            desk.key(menu, "Up", "Up", "Right", "Down", "Down", "Down", "Return")
            self.dismiss(desk, "宠物已更新", player)
            fetched = [r for r in self.requests()[before:] if "/blob/" in r or r.endswith("/archive")]
            self.assertEqual(len(fetched), 1, fetched)

            # The new frame is on screen: with the pointer far to its left,
            # the idling pet looks west (a click first wakes it should it
            # have fallen asleep).
            left, top, width, height = desk.geometry(wid)
            desk.click(left + width // 2, top + height * 6 // 10)
            desk.mouse_move(2, top + height * 6 // 10)
            deadline = time.monotonic() + 30
            seen = False
            while not seen and time.monotonic() < deadline:
                left, top, width, height = desk.geometry(wid)  # it may have walked
                shot = desk.screenshot()
                seen = shot.pixel(left + width // 2, top + height // 2) == MAGENTA
            if not seen:
                artifacts = os.environ.get("NIMBET_E2E_ARTIFACTS", tempfile.gettempdir())
                desk.screenshot(save_as=os.path.join(artifacts, "account-link-update.png"))
            self.assertTrue(seen, "the updated frame never showed")
            self.assertIsNone(player.poll())


if __name__ == "__main__":
    unittest.main()
