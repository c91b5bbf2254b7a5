"""Player mode: nimbet.exe without a manifest beside it plays a pet of the
user's library (%APPDATA%\\Nimbet\\pets), takes the single-instance lock,
registers the nimlink scheme, hands a second start's pair link over through
the spool, and switches and deletes pets from its menu."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

SCALE = 0.85
# The sample pet at two sizes: 160 px frames show as 136 px, 120 px as 102 px.
BIG, SMALL = 136, 102


class PlayerModeTest(unittest.TestCase):
    def setUp(self):
        self.exe_dir = tempfile.mkdtemp(prefix="nimbet-player-")
        self.exe = os.path.join(self.exe_dir, "nimbet.exe")
        shutil.copy(harness.tool_path("NIMBET_EXE"), self.exe)
        self.data = None

    def tearDown(self):
        shutil.rmtree(self.exe_dir, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)

    def library(self, desk, settings):
        """%APPDATA%\\Nimbet of the prefix's user holding three hand-made pets,
        "Alpha" (p-a, 160 px), "Bravo" (p-b, 120 px) and "Charlie" (p-c, 120
        px), and `settings`."""
        self.data = desk.player_data_folder()
        for pet_id, name, size in (("p-a", "Alpha", 160), ("p-b", "Bravo", 120), ("p-c", "Charlie", 120)):
            folder = os.path.join(self.data, "pets", pet_id)
            subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), folder, "--size", str(size)], check=True)
            manifest = os.path.join(folder, "manifest.json")
            with open(manifest, encoding="utf-8") as f:
                m = json.load(f)
            m["name"] = name
            with open(manifest, "w", encoding="utf-8") as f:
                json.dump(m, f)
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f)

    def settings(self):
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def wait_settings(self, predicate, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if predicate(self.settings()):
                    return
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
        self.fail(f"settings.json never matched: {self.settings()}")

    def start(self, desk, side):
        player = desk.run(self.exe)
        wid = desk.find_window("Nimbet", proc=player)
        self.assertEqual(desk.wait_geometry(wid, lambda g: g == harness.corner(side)), harness.corner(side))
        return player, wid

    def open_my_pets(self, desk, wid, side):
        """Opens the menu on the pet and its "我的宠物" submenu (from the
        bottom: "退出桌宠", then "我的宠物"); the first pet is selected."""
        desk.click_in(wid, side // 2, side * 3 // 4, button=3)
        menu = desk.find_popup_menu()
        desk.key(menu, "Up", "Up", "Right")
        return menu

    def test_plays_the_remembered_pet_and_takes_links_from_a_second_start(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk, {"activePetId": "p-b", "quietMode": True})
            player, _ = self.start(desk, SMALL)

            second = desk.run(self.exe, ["nimlink://pair/ABCD-2345"])
            status, _, _ = desk.finish(second, timeout=60)
            self.assertEqual(status, 0)
            # The running player takes the spool on its next behaviour tick.
            def spool_files():
                return [n for n in os.listdir(self.data) if n.startswith("import-spool")]

            deadline = time.monotonic() + 20
            while spool_files() and time.monotonic() < deadline:
                time.sleep(0.25)
            self.assertEqual(spool_files(), [])
            self.assertIsNone(player.poll())

            def value(key, name):
                out = subprocess.run(["wine", "reg", "query", key] + (["/v", name] if name else ["/ve"]),
                                     env=desk.env, capture_output=True).stdout.decode("utf-8", "replace")
                return out

            self.assertIn("URL:Nimbet", value(r"HKCU\Software\Classes\nimlink", ""))
            self.assertIn("URL Protocol", value(r"HKCU\Software\Classes\nimlink", "URL Protocol"))
            self.assertIn('nimbet.exe" "%1"', value(r"HKCU\Software\Classes\nimlink\shell\open\command", ""))

    def test_the_tray_icon_hides_and_shows_the_pet(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk, {"activePetId": "p-b", "quietMode": True})
            player, wid = self.start(desk, SMALL)
            # Wine keeps notification icons in a window of its own; ours is
            # the only one, at its left end.
            tray = desk.find_window("Wine System Tray")
            x, y, _, h = desk.geometry(tray)

            def shown():
                return wid in desk.x(["xdotool", "search", "--onlyvisible", "--name", "^Nimbet$"], check=False).split()

            for expected in (False, True):
                desk.click(x + h // 2, y + h // 2)
                deadline = time.time() + 10
                while shown() != expected and time.time() < deadline:
                    time.sleep(0.1)
                self.assertEqual(shown(), expected)
            self.assertIsNone(player.poll())

    def test_a_place_on_the_second_monitor_holds_its_bottom_centre_at_a_new_system_dpi(self):
        # Wine 8 gives every monitor the system's DPI and tells no window of a
        # change to it: a new DPI comes between runs. The frames are made at
        # its factor, and the pet stands where the user left it, on the
        # monitor it was on.
        place = {"monitor": "\\\\.\\DISPLAY2", "x": 0.5, "y": 0.75}
        centre, bottom = 1280 + 512, 576  # of the second monitor's work area, 1024 x 768 at 1280, 0
        with harness.WineDesktop(1280, 800, "#3366cc", screens=[(1280, 800), (1024, 768)],
                                 scratch_prefix=True) as desk:
            self.library(desk, {"activePetId": "p-a", "quietMode": True})
            for dpi, side in ((96, BIG), (144, BIG * 3 // 2)):
                with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
                    json.dump({"activePetId": "p-a", "quietMode": True, "petPlace": place}, f)
                subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                "REG_DWORD", "/d", str(dpi), "/f"], env=desk.env, check=True, capture_output=True)
                # Each process reads the DPI once, as it starts.
                subprocess.run(["wineserver", "-k"], env=desk.env, capture_output=True)
                subprocess.run(["wineserver", "-w"], env=desk.env, capture_output=True)
                player = desk.run(self.exe)
                wid = desk.find_window("Nimbet", proc=player)
                expected = (centre - side // 2, bottom - side, side, side)
                self.assertEqual(desk.wait_geometry(wid, lambda g: g == expected), expected, f"at {dpi} DPI")
                if dpi == 144 and os.environ.get("NIMBET_DPI_SHOT"):  # for the record, by hand
                    desk.screenshot(save_as=os.environ["NIMBET_DPI_SHOT"])

    def test_a_missing_remembered_pet_starts_the_first_by_name(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk, {"activePetId": "p-gone", "quietMode": True})
            self.start(desk, BIG)
            self.assertEqual(self.settings()["activePetId"], "p-a")

    def test_switching_and_deleting_from_the_menu(self):
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.library(desk, {"activePetId": "p-b", "quietMode": True})
            # A hand-made pet may hold a link to a folder that is not the
            # player's: deleting the pet never enters the link.
            outside = tempfile.mkdtemp(prefix="nimbet-outside-")
            self.addCleanup(shutil.rmtree, outside, True)
            with open(os.path.join(outside, "keep.txt"), "w") as f:
                f.write("the user's own file")
            os.symlink(outside, os.path.join(self.data, "pets", "p-c", "linked"))
            player, wid = self.start(desk, SMALL)

            # "Alpha" is the first pet: the window grows around its bottom centre.
            menu = self.open_my_pets(desk, wid, SMALL)
            desk.key(menu, "Return")
            self.wait_settings(lambda s: s["activePetId"] == "p-a")
            x, y, _, _ = harness.corner(SMALL)
            grown = (x + (SMALL - BIG) // 2, y + SMALL - BIG, BIG, BIG)
            self.assertEqual(desk.wait_geometry(wid, lambda g: g == grown), grown)

            # "删除当前宠物" is second from the bottom of the submenu; Yes is
            # the question's default button. The next pet by name plays.
            menu = self.open_my_pets(desk, wid, BIG)
            desk.key(menu, "Up", "Up", "Return")
            desk.key(desk.find_window("删除宠物"), "Return")
            self.wait_settings(lambda s: s["activePetId"] == "p-b")
            self.assertFalse(os.path.exists(os.path.join(self.data, "pets", "p-a")))
            self.assertTrue(os.path.exists(os.path.join(self.data, "pets", "p-b", "manifest.json")))

            # Now Bravo, Charlie: switch to Charlie, the pet with the link, and
            # delete it. Wine cannot remove a link to a folder through Win32
            # (it reports the link as a non-empty folder), so here the delete
            # ends in "删除失败"; on Windows the link goes. Either way what
            # the link points to is untouched.
            menu = self.open_my_pets(desk, wid, SMALL)
            desk.key(menu, "Down", "Return")
            self.wait_settings(lambda s: s["activePetId"] == "p-c")
            menu = self.open_my_pets(desk, wid, SMALL)
            desk.key(menu, "Up", "Up", "Return")
            desk.key(desk.find_window("删除宠物"), "Return")
            deadline = time.time() + 10
            while time.time() < deadline and self.settings()["activePetId"] == "p-c":
                failed = desk.x(["xdotool", "search", "--onlyvisible", "--name", "^删除失败$"], check=False).split()
                if failed:
                    self.assertTrue(os.path.islink(os.path.join(self.data, "pets", "p-c", "linked")))
                    desk.key(failed[0], "Return")
                    break
                time.sleep(0.1)
            self.assertEqual(os.listdir(outside), ["keep.txt"])
            self.assertIsNone(player.poll())


if __name__ == "__main__":
    unittest.main()
