"""Long work shows its progress: a download the local service holds
half-way shows the progress window with a partly filled bar and the right
sizes, and cancelling it leaves the player's data folder byte for byte as it
was while the pet plays on."""

import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.request

import harness

STALLED_AFTER = 65536  # bytes: "64 KB"


def byte_size(n):
    """The player's way of writing a size (formatByteSize)."""
    if n < 1024:
        return f"{n} B"
    if n < 1 << 20:
        return f"{n / 1024:.0f} KB"
    return f"{n / (1 << 20):.1f} MB"


class ProgressWindowTest(harness.AccountTestCase):
    def setUp(self):
        super().setUp()
        self.pets = os.path.join(self.work, "pets")
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), os.path.join(self.pets, "sample")], check=True)
        # A second account pet to install first, so that the sample is the
        # one downloaded while the player runs.
        shutil.copytree(os.path.join(self.pets, "sample"), os.path.join(self.pets, "mini"))
        manifest_path = os.path.join(self.pets, "mini", "manifest.json")
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        manifest["name"] = "迷你团子"
        with open(manifest_path, "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False)
        self.start_service(pets=self.pets)
        self.helper = harness.tool_path("NIMBET_SCREEN_HELPER")

    def archive_size(self, pet_id):
        device = self.service.add_device()
        request = urllib.request.Request(self.service.base + "/api/client/pets",
                                         headers={"Authorization": f"Bearer {device['id']}.{device['secret']}"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return next(p["sizeBytes"] for p in json.load(answer)["pets"] if p["id"] == pet_id)

    def progress_windows(self, desk):
        """What the progress windows show, as the helper reads their controls."""
        status, out, _ = desk.finish(desk.run(self.helper, ["progress"]))
        return out.splitlines() if status == 0 else []

    def test_a_held_download_shows_its_progress_and_cancel_leaves_the_data_folder_as_it_was(self):
        size = self.archive_size("sample")
        self.assertGreater(size, 2 * STALLED_AFTER)
        with harness.WineDesktop(1280, 800, "#3366cc") as desk:
            self.data = desk.player_data_folder()
            env = {"NIMBET_API_BASE": self.service.base}
            player = desk.run(self.exe, ["nimlink://pair/" + self.service.issue_code()], env=env)
            # The first run: the first row (迷你团子) is installed and plays.
            desk.key(desk.find_window("从账号添加宠物", timeout=60, proc=player), "Return")
            wid = desk.find_window("Nimbet", timeout=60, proc=player)
            _, _, width, height = desk.wait_geometry(wid, lambda g: g[2] == 136)
            time.sleep(3)  # the start-up update check has had its say
            before = harness.folder_snapshot(self.data)

            self.service.add_rule({"path": "/api/client/pets/sample/archive", "stallAfterBytes": STALLED_AFTER,
                                   "stallMs": 120000})
            # "我的宠物" (second from the bottom), then "从账号添加宠物…": two
            # items below the only pet; then the second row, the sample.
            desk.click_in(wid, width // 2, height * 3 // 4, button=3)
            desk.key(desk.find_popup_menu(), "Up", "Up", "Right", "Down", "Down", "Return")
            desk.key(desk.find_window("从账号添加宠物", timeout=60, proc=player), "Down", "Return")

            expected = f"{byte_size(STALLED_AFTER)} / {byte_size(size)}"
            deadline = time.monotonic() + 60
            shown = []
            while expected not in "\n".join(shown) and time.monotonic() < deadline:
                shown = self.progress_windows(desk)
                time.sleep(0.3)
            artifacts = os.environ.get("NIMBET_E2E_ARTIFACTS", self.work)
            os.makedirs(artifacts, exist_ok=True)
            desk.screenshot(save_as=os.path.join(artifacts, "progress-window.png"))
            self.assertIn(f"Static\t{expected}", shown, shown)
            self.assertIn("Static\t正在下载“小团子”…", shown)
            self.assertIn("Button\t取消", shown)
            self.assertIn(f"bar\t{STALLED_AFTER * 100 // size}\t0", shown)
            window = next(line for line in shown if line.startswith("window\t"))
            self.assertTrue(window.endswith("\tNimbet 任务进度"), window)
            left, top, right, bottom = map(int, window.split("\t")[1].split())
            self.assertTrue(0 <= left < right <= 1280 and 0 <= top < bottom <= 800, window)

            # Escape on it is its cancel button: the window goes at once,
            # nothing is said, and the pet plays on.
            desk.key(desk.find_window("Nimbet 任务进度", proc=player), "Escape")
            deadline = time.monotonic() + 20
            while self.progress_windows(desk) and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertEqual(self.progress_windows(desk), [])
            time.sleep(2)
            self.assertEqual(desk.x(["xdotool", "search", "--onlyvisible", "--name", "^添加失败$"], check=False), "")
            self.assertIsNone(player.poll())
            self.assertEqual(harness.folder_snapshot(self.data), before)


if __name__ == "__main__":
    unittest.main()
