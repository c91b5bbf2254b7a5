#!/usr/bin/env python3
"""The soak benchmark of nimbet.exe under Wine (scripts/bench --soak): the
player driven from outside for a long time, with its memory, handles, GDI
and USER objects, threads and data folder sampled every minute, to show what
grows.

The player runs in player mode, in a Wine prefix and on a virtual display of
the benchmark's own, against the local account service (nimbet-devservice,
serving three sample pets, Alpha, Bravo and Charlie, and its collection of
all of them), started with NIMBET_STATS=1 and a pair link. Its library starts
with one pet added by hand (Hand) and quiet mode. Once paired it installs the
account's collection from the menu, and then goes round these steps until the
time is up:

  collection   "我的宠物 → 主题集合…", the collection chosen: its pets are
               shown in turn every 15 s while the next steps run
  hide-show    the tray icon's left click, twice (WM_APP + 1)
  lock         the session locked and unlocked (WM_WTSSESSION_CHANGE)
  update       a frame of the pet on screen changed at the service, then
               "我的宠物 → 检查宠物更新": the changed file is fetched and the
               pet reloaded
  stop         "我的宠物 → 取消当前集合"
  dpi          the monitor's DPI changed to 120 (WM_DPICHANGED), then the
               display changed (WM_DISPLAYCHANGE), which brings the real DPI
               back: the frames are made twice
  switch       "我的宠物 → <the next pet of the library>"
  pack         Hand's pack handed over as a second start would
               (`nimbet.exe Z:\\...\\hand.petpack`), replacing Hand ("替换宠物"
               answered Yes)
  pair         a fresh pair link handed over the same way
               (`nimbet.exe nimlink://pair/CODE`), the question whether to
               move the computer to it answered Yes

--steps NAME,... goes round only those steps (in the order above), to find
which one makes a column grow.

Menus are opened with the tray icon's right click and driven with keys
posted to the open menu; boxes and prompts are answered by posting their
buttons' commands (nimbet-bench-probe). A box that reports a failure, an
expected box that does not come, or a menu that does not open or close, fails
the step; the soak goes on with the next one.

Every minute, between two steps, a sample: the process's private memory (the
unique set size of its Linux process), its threads (/proc/PID/task), what
the probe reads of it from outside (its handles in the system's handle
table, since Wine's GetProcessHandleCount answers 0; its GDI objects in use
in Wine's GDI handle table, since Wine does not implement GetGuiResources;
its windows), the pet window's own counts (live frame bitmaps and their
memory, device contexts, fonts, menus; the frames pushed since the previous
sample) and the size of the player's data folder. The table is printed as it
grows and written as CSV; at the end each column's slope per hour over the
samples after the warm-up (a straight line fitted by least squares).

The exit status is not about slopes: it is 1 when the player died or a step
failed, else 0.
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import urllib.request

from winebench import (IDCANCEL, IDOK, IDYES, PLAYER_TITLE, TRAY_CALLBACK, WM_DISPLAYCHANGE, WM_DPICHANGED,
                       WM_LBUTTONUP, WM_RBUTTONUP, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, WTS_SESSION_UNLOCK,
                       BenchError, Probe, WineDesktop, alive, cpu_model, disc_png, folder_bytes, log, pack,
                       private_kib, run_until_stopped, thread_count, windows_path, write_sample_pet)

ACCOUNT_PETS = (("alpha", "Alpha", 160), ("bravo", "Bravo", 200), ("charlie", "Charlie", 120))
HAND_ID, HAND_NAME, HAND_SIZE = "hand", "Hand", 140

# Titles of the boxes that report a failure.
FAILURE_TITLES = {"添加失败", "更新失败", "连接失败", "获取列表失败", "读取主题集合失败", "切换失败", "宠物加载失败",
                  "调整大小失败", "删除失败", "已停止更新"}
# Boxes titled "Nimbet" that say a step did not happen.
FAILURE_TEXTS = ("正在处理上一个", "无法")

COLUMNS = [
    # (key, heading, unit for the slope; None: no slope)
    ("minute", "min", None),
    ("private_mib", "private MiB", "MiB"),
    ("threads", "threads", ""),
    ("handles", "handles", ""),
    ("gdi_table", "GDI", ""),
    ("gdi_table_bitmaps", "GDI bmp", ""),
    ("gdi_table_dcs", "GDI DC", ""),
    ("windows", "windows", ""),
    ("bitmaps_live", "frame bmp", ""),
    ("bitmap_mib", "frame MiB", "MiB"),
    ("dcs_live", "DCs", ""),
    ("fonts_live", "fonts", ""),
    ("menus_live", "menus", ""),
    ("frames", "frames", None),
    ("data_mib", "data MiB", "MiB"),
    ("steps", "steps", None),
    ("failed", "failed", None),
]


class StepFailed(Exception):
    pass


class DevService:
    def __init__(self, tool, pets, work):
        ready = os.path.join(work, "devservice-ready")
        self.log = open(os.path.join(work, "devservice.log"), "wb")
        self.proc = subprocess.Popen([tool, "--pets", pets, "--port", "0", "--ready-file", ready, "--quiet"],
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 20
        while not (os.path.exists(ready) and os.path.getsize(ready) > 0):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise BenchError("the local account service did not start (see devservice.log)")
            time.sleep(0.05)
        with open(ready) as f:
            self.base = f.readline().strip()

    def issue_code(self):
        request = urllib.request.Request(self.base + "/__control/pair-codes", data=b"{}", method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)["code"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def slope_per_hour(points):
    """The least-squares slope of (minute, value) points, per hour; None
    with fewer than two points."""
    points = [(m, v) for m, v in points if v is not None]
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(m for m, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((m - mx) ** 2 for m, _ in points)
    if sxx == 0:
        return None
    return sum((m - mx) * (v - my) for m, v in points) / sxx * 60


class Soak:
    def __init__(self, args):
        self.args = args
        self.desk = WineDesktop(args.prefix, args.work)
        self.service = None
        self.probe = None
        self.player = None
        self.pid = None
        self.wid = None
        self.data = None
        self.carousel = False
        self.lock = threading.Lock()
        self.steps = 0
        self.failures = []
        self.samples = []
        self.next_pet = 0
        self.update_round = 0
        self.gui_resources = None
        self.started = None
        self.died = None

    # -- set-up

    def prepare(self):
        a = self.args
        shutil.rmtree(a.work, ignore_errors=True)
        os.makedirs(a.work)
        service_pets = os.path.join(a.work, "service-pets")
        for pet_id, name, size in ACCOUNT_PETS:
            write_sample_pet(a.samplepet, os.path.join(service_pets, pet_id), name, size)
        self.service_pets = service_pets
        self.hand = os.path.join(a.work, "hand")
        write_sample_pet(a.samplepet, self.hand, HAND_NAME, HAND_SIZE)
        self.hand_pack = os.path.join(a.work, "hand.petpack")
        pack(a.pack, self.hand, self.hand_pack)
        player = os.path.join(a.work, "player")
        os.makedirs(player)
        self.exe = os.path.join(player, "nimbet.exe")
        shutil.copy(a.exe, self.exe)

        self.service = DevService(a.devservice, service_pets, a.work)
        self.desk.start()
        self.probe = Probe(self.desk, a.probe)
        log(f"Wine prefix {self.desk.prefix}, virtual display {self.desk.display}, service {self.service.base}")
        self.data = self.desk.player_data_folder()
        shutil.copytree(self.hand, os.path.join(self.data, "pets", HAND_ID))
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": HAND_ID, "quietMode": True}, f)

    def start_player(self):
        code = self.service.issue_code()
        self.player = self.desk.start_program("player", self.exe, [f"nimlink://pair/{code}"], extra_env={
            "NIMBET_STATS": "1", "NIMBET_API_BASE": self.service.base})
        self.wid = self.desk.wait_window(PLAYER_TITLE, self.player, "nimbet.exe")
        self.pid = self.desk.window_pid(self.wid, "nimbet.exe")
        # The pointer away from the pet: no petting, no hover, and menus open
        # in the corner.
        self.desk.x("xdotool", "mousemove", "0", "0")
        self.settle(["已连接账号"], 60)

    # -- the player's boxes

    def check_alive(self):
        if self.player.poll() is not None or not alive(self.pid):
            self.died = f"nimbet.exe ended (status {self.player.poll()})"
            raise BenchError(self.died)

    def settle(self, expect, timeout):
        """Answers the player's boxes and prompts until every expected title
        has shown (a title twice for two boxes of that title) and none is
        open; fails the step on a box that reports a failure or when an
        expected one does not come."""
        pending = list(expect)
        seen, problems = [], []
        answered = {}
        deadline = time.monotonic() + timeout
        quiet_since = None
        while True:
            self.check_alive()
            boxes = self.probe.modals()
            now = time.monotonic()
            for hwnd, cls, title, text in boxes:
                if hwnd in answered and now - answered[hwnd] < 3:
                    continue  # closing
                first = hwnd not in answered
                answered[hwnd] = now
                if cls == "NimbetDialog":
                    command = IDOK if title in ("主题集合", "从账号添加宠物") else IDCANCEL
                else:
                    command = IDYES if title in ("替换宠物", "连接账号") else IDOK
                if first:
                    seen.append(f"{title}: {text}")
                    if title in FAILURE_TITLES or (title == PLAYER_TITLE and any(t in text for t in FAILURE_TEXTS)):
                        problems.append(f"{title}: {text}")
                    elif cls == "NimbetDialog" and command == IDCANCEL:
                        problems.append(f"an unexpected prompt {title}")
                    if title in pending:
                        pending.remove(title)
                self.probe.answer(hwnd, command)
            if boxes or pending:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = now
            elif now - quiet_since >= 1.0:
                break
            if now > deadline:
                problems.append(f"no {' / '.join(pending)} in {timeout:g} s" if pending
                                else f"boxes still open after {timeout:g} s")
                break
            time.sleep(0.3)
        if problems:
            raise StepFailed("; ".join(problems) + (f" (seen: {' | '.join(seen)})" if seen else ""))
        return seen

    # -- the menu

    def menu(self, *keys):
        """Opens the menu with the tray icon's right click and presses keys
        in it; the menu must have closed afterwards."""
        self.probe.post(TRAY_CALLBACK, 0, WM_RBUTTONUP)
        self.wait_menu(True)
        self.probe.keys(*keys)
        try:
            self.wait_menu(False)
        except StepFailed:
            self.probe.keys("escape", "escape", "escape")
            raise

    def wait_menu(self, shown, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.probe.menu_open() == shown:
                return
            time.sleep(0.1)
        raise StepFailed("the menu did not " + ("open" if shown else "close"))

    def my_pets(self, *keys):
        # From the bottom of the menu: "退出桌宠", then "我的宠物"; right
        # opens it on its first row.
        self.menu("end", "up", "right", *keys)

    def library(self):
        """The library's pets as "我的宠物" lists them: [(id, name)]."""
        pets = []
        root = os.path.join(self.data, "pets")
        for entry in sorted(os.listdir(root)):
            try:
                with open(os.path.join(root, entry, "manifest.json"), encoding="utf-8") as f:
                    pets.append((entry, json.load(f).get("name", "").strip()))
            except (OSError, ValueError):
                continue
        return sorted(pets, key=lambda p: p[1].lower())

    def settings(self):
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    # -- the steps

    def step_collection(self):
        if self.carousel:
            return
        # From the first row up: "去生成新桌宠", "删除当前宠物", "主题集合…".
        self.my_pets("up", "up", "up", "return")
        # The prompt, "“…”已添加。" when pets were missing, then
        # "已设置“…”为当前桌宠集合。".
        installed = len(self.link_states()) == len(ACCOUNT_PETS)
        self.settle(["主题集合", "主题集合"] if installed else ["主题集合", PLAYER_TITLE, "主题集合"], 120)
        self.carousel = True

    def step_hide_show(self):
        for shown in (False, True):
            self.probe.post(TRAY_CALLBACK, 0, WM_LBUTTONUP)
            deadline = time.monotonic() + 10
            while self.probe.visible() != shown:
                if time.monotonic() > deadline:
                    raise StepFailed("the pet did not " + ("come back" if shown else "hide"))
                time.sleep(0.2)
            time.sleep(1)

    def step_lock(self):
        self.probe.post(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0)
        time.sleep(2)
        self.probe.post(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0)
        time.sleep(1)

    def step_dpi(self):
        before = self.geometry()
        self.probe.post(WM_DPICHANGED, 120 | (120 << 16), 0)
        time.sleep(3)
        larger = self.geometry()
        self.probe.post(WM_DISPLAYCHANGE, 24, 1280 | (800 << 16))
        time.sleep(3)
        back = self.geometry()
        if not larger[2] > before[2]:
            raise StepFailed(f"the pet did not grow at 120 DPI ({before[2]} px, then {larger[2]} px)")
        if back[2] != before[2]:
            raise StepFailed(f"the pet is {back[2]} px after the display change, not {before[2]} px")

    def geometry(self):
        values = {}
        for line in self.desk.x("xdotool", "getwindowgeometry", "--shell", self.wid).splitlines():
            k, _, v = line.partition("=")
            values[k] = v
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def step_update(self):
        active = self.settings().get("activePetId", "")
        states = self.link_states()
        if not states:
            raise StepFailed("no account pet is installed")
        service_id = states.get(active) or sorted(states.values())[0]
        self.update_round += 1
        folder = os.path.join(self.service_pets, service_id)
        with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
            frame = os.path.join(folder, json.load(f)["animations"]["idle"]["frames"][0])
        with open(frame, "rb") as f:
            header = f.read(24)
        width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
        if width != height:
            raise StepFailed(f"{frame} is not square ({width}x{height})")
        with open(frame + ".new", "wb") as f:
            f.write(disc_png(width, self.update_round % 12, 12))
        os.replace(frame + ".new", frame)
        # From the first row up: "去生成新桌宠", "删除当前宠物", ["取消当前集合"],
        # "主题集合…", "检查宠物更新".
        self.my_pets(*(["up"] * (5 if self.carousel else 4)), "return")
        self.settle(["宠物已更新"], 120)

    def link_states(self):
        """{library folder: account pet id} of the pets installed from the
        account, from the player's link-state.json."""
        try:
            with open(os.path.join(self.data, "link-state.json"), encoding="utf-8") as f:
                pets = json.load(f).get("pets", [])
        except (OSError, ValueError, AttributeError):
            return {}
        return {p["localDirId"]: p["petId"] for p in pets
                if isinstance(p, dict) and p.get("localDirId") and p.get("petId")}

    def step_stop(self):
        if not self.carousel:
            return
        # From the first row up: "去生成新桌宠", "删除当前宠物", "取消当前集合".
        self.my_pets("up", "up", "up", "return")
        self.settle(["主题集合"], 30)  # "已取消当前桌宠集合。"
        self.carousel = False

    def step_switch(self):
        pets = self.library()
        self.next_pet = (self.next_pet + 1) % len(pets)
        target = pets[self.next_pet][0]
        self.my_pets(*(["down"] * self.next_pet), "return")
        self.carousel = False
        self.settle([], 30)
        deadline = time.monotonic() + 10
        while self.settings().get("activePetId") != target:
            if time.monotonic() > deadline:
                raise StepFailed(f"the pet playing is {self.settings().get('activePetId')!r}, not {target!r}")
            time.sleep(0.2)

    def step_pack(self):
        status, _ = self.desk.wine(self.exe, windows_path(self.hand_pack), cwd=os.path.dirname(self.exe))
        if status != 0:
            raise StepFailed(f"the second start with the pack ended with status {status}")
        self.settle(["替换宠物", PLAYER_TITLE], 60)
        self.carousel = False

    def step_pair(self):
        code = self.service.issue_code()
        status, _ = self.desk.wine(self.exe, f"nimlink://pair/{code}", cwd=os.path.dirname(self.exe))
        if status != 0:
            raise StepFailed(f"the second start with the link ended with status {status}")
        self.settle(["连接账号", "已连接账号"], 60)

    # The DPI step comes while no collection runs: a pet shown in turn would
    # change the window's size under it.
    ROUND = ("collection", "hide_show", "lock", "update", "stop", "dpi", "switch", "pack", "pair")

    # -- sampling

    def sample(self):
        figures = self.probe.stats()
        minute = (time.monotonic() - self.started) / 60
        row = {
            "minute": round(minute, 2),
            "private_mib": round(private_kib(self.pid) / 1024, 1),
            "threads": thread_count(self.pid),
            "handles": figures.get("handles"),
            "gdi_table": figures.get("gdi_table"),
            "gdi_table_bitmaps": figures.get("gdi_table_bitmaps"),
            "gdi_table_dcs": figures.get("gdi_table_dcs"),
            "windows": figures.get("windows"),
            "bitmaps_live": figures.get("bitmaps_live"),
            "bitmap_mib": round(figures.get("bitmap_kib_live", 0) / 1024, 1),
            "dcs_live": figures.get("dcs_live"),
            "fonts_live": figures.get("fonts_live"),
            "menus_live": figures.get("menus_live"),
            "frames": figures.get("frames"),
            "data_mib": round(folder_bytes(self.data) / 1048576, 2),
            "steps": self.steps,
            "failed": len(self.failures),
        }
        if self.gui_resources is None:
            self.gui_resources = (figures.get("gdi_objects"), figures.get("user_objects"))
        self.samples.append(row)
        self.print_row(row)
        self.write_csv()

    def sampler(self, stop):
        """Every minute, between two steps, a sample."""
        next_at = self.started
        while not stop.is_set():
            if stop.wait(max(0.0, next_at - time.monotonic())):
                return
            with self.lock:
                if stop.is_set() or self.died:
                    return
                try:
                    self.sample()
                except (BenchError, OSError) as e:
                    self.died = self.died or f"a sample failed: {e}"
                    return
            next_at += self.args.interval

    def print_header(self):
        print("  ".join(heading.rjust(max(len(heading), 6)) for _, heading, _ in COLUMNS), flush=True)

    def print_row(self, row):
        cells = []
        for key, heading, _ in COLUMNS:
            value = row.get(key)
            cells.append(("-" if value is None else f"{value:g}" if isinstance(value, float) else str(value))
                         .rjust(max(len(heading), 6)))
        print("  ".join(cells), flush=True)

    def write_csv(self):
        os.makedirs(os.path.dirname(os.path.abspath(self.args.csv)), exist_ok=True)
        with open(self.args.csv, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow([key for key, _, _ in COLUMNS])
            for row in self.samples:
                w.writerow(["" if row.get(key) is None else row[key] for key, _, _ in COLUMNS])

    # -- the run

    def run(self):
        a = self.args
        self.prepare()
        log("starting the player with a pair link")
        self.start_player()
        self.started = time.monotonic()
        end = self.started + a.minutes * 60
        version = subprocess.run(["wine", "--version"], capture_output=True).stdout.decode().strip()
        print(f"Soak of nimbet.exe under Wine for {a.minutes:g} min, a sample every {a.interval:g} s "
              f"(the first {a.warmup:g} min are warm-up); {cpu_model()} ({os.cpu_count()} cores); {version}",
              flush=True)
        self.print_header()
        stop = threading.Event()
        sampler = threading.Thread(target=self.sampler, args=(stop,), daemon=True)
        sampler.start()
        try:
            index = 0
            while time.monotonic() < end and not self.died:
                name = a.steps[index % len(a.steps)]
                index += 1
                with self.lock:
                    if self.died:
                        break
                    try:
                        getattr(self, "step_" + name)()
                    except StepFailed as e:
                        self.failures.append((round((time.monotonic() - self.started) / 60, 1), name, str(e)))
                        log(f"step {name} failed: {e}")
                        self.recover()
                    self.steps += 1
                # Room for the sampler, and a pause between steps.
                time.sleep(a.pause)
            stop.set()
            last = self.samples[-1]["minute"] * 60 if self.samples else -a.interval
            if not self.died and time.monotonic() - self.started - last > a.interval / 2:
                with self.lock:
                    self.sample()  # the last one, at the end
        finally:
            stop.set()
            sampler.join(timeout=120)
        self.summary()
        if self.died:
            log(self.died)
            return 1
        return 1 if self.failures else 0

    def recover(self):
        """After a failed step: no menu and no box left open."""
        try:
            if self.probe.menu_open():
                self.probe.keys("escape", "escape", "escape")
            self.settle([], 60)
        except StepFailed as e:
            log(f"while recovering: {e}")

    def summary(self):
        a = self.args
        print()
        after = [r for r in self.samples if r["minute"] >= a.warmup]
        print(f"Slope per hour over the {len(after)} samples after minute {a.warmup:g} (least squares):")
        parts = []
        for key, heading, unit in COLUMNS:
            if unit is None:
                continue
            s = slope_per_hour([(r["minute"], r.get(key)) for r in after])
            parts.append(f"{heading} " + ("-" if s is None else f"{s:+.2f}{(' ' + unit) if unit else ''}/h"))
        print("  " + ", ".join(parts))
        print(f"{self.steps} steps, {len(self.failures)} failed; table written to {os.path.abspath(a.csv)}")
        for minute, name, why in self.failures:
            print(f"  minute {minute}: {name}: {why}")
        print("Private memory is the unique set size of the Linux process; handles are its entries in the system's")
        print("handle table; GDI, GDI bmp and GDI DC are the objects in use in Wine's GDI handle table of the")
        print("process (stock objects left out); windows are its top-level and child windows. Frame bmp, frame")
        print("MiB, DCs, fonts and menus are the pet window's own counts of what it made and has not given back;")
        print("frames are those it pushed since the previous sample.")
        if self.gui_resources is not None:
            gdi, user = self.gui_resources
            print(f"GetGuiResources answered GDI {'-' if gdi is None else gdi}, USER {'-' if user is None else user} "
                  "(\"-\": not implemented, as in Wine).")

    def stop(self):
        self.desk.stop()
        if self.service:
            self.service.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("minutes", nargs="?", type=float, default=30, help="length of the soak (default 30)")
    parser.add_argument("--exe", required=True, help="nimbet.exe of the Windows build")
    parser.add_argument("--probe", required=True, help="nimbet-bench-probe.exe of the Windows build")
    parser.add_argument("--samplepet", required=True, help="the native nimbet-samplepet tool")
    parser.add_argument("--pack", required=True, help="the native nimbet-pack tool")
    parser.add_argument("--devservice", required=True, help="the native nimbet-devservice")
    parser.add_argument("--work", required=True, help="a scratch folder (emptied)")
    parser.add_argument("--prefix", required=True, help="the benchmark's own Wine prefix (created when missing)")
    parser.add_argument("--csv", required=True, help="where the table is written as CSV")
    parser.add_argument("--interval", type=float, default=60, help="seconds between samples (default 60)")
    parser.add_argument("--warmup", type=float, default=3, help="minutes left out of the slopes (default 3)")
    parser.add_argument("--pause", type=float, default=2, help="seconds between steps (default 2)")
    parser.add_argument("--steps", default=",".join(Soak.ROUND),
                        help="the steps to go round, comma-separated, in their usual order (default: all); "
                             "a few alone show which one makes a column grow")
    args = parser.parse_args()
    for name in ("exe", "probe", "samplepet", "pack", "devservice", "work", "prefix", "csv"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.minutes <= 0 or args.interval <= 0:
        parser.error("the minutes and the interval must be positive")

    chosen = args.steps.split(",")
    unknown = [name for name in chosen if name not in Soak.ROUND]
    if unknown or not chosen:
        parser.error(f"--steps: unknown step {', '.join(unknown)}; the steps are {', '.join(Soak.ROUND)}")
    args.steps = [name for name in Soak.ROUND if name in chosen]
    return run_until_stopped(Soak(args))


if __name__ == "__main__":
    sys.exit(main())
