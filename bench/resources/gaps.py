#!/usr/bin/env python3
"""The gap benchmark of nimbet.exe under Wine (scripts/bench --gaps): the
longest time the pet on screen waits for its next frame while the player
does long work, against the frame period of the pet that plays meanwhile.

The player runs in player mode, in a Wine prefix and on a virtual display of
the benchmark's own, started with NIMBET_STATS=1: its pet window then keeps
the time of every frame it pushes to the layered window and answers the
probe's query (nimbet-bench-probe stats) with the longest gap between two
pushes since the previous query. The pet that plays meanwhile ("Steady") has
one animation, an idle of eight distinct frames at 4 frames a second, so it
pushes a frame every 250 ms; quiet mode keeps every other action away. Each
case starts a fresh player on a fresh library that holds only Steady, lets it
settle, takes a baseline, then does the work:

  import       a ~300 MiB pack of a pet of 600x600 noise frames (they cannot
               be compressed), handed over as a second start would:
               `nimbet.exe Z:\\...\\noise.petpack` while the player runs; the
               player takes it from the spool on its next poll (every 7.5 s),
               imports it and plays it
  switch       the same for a small pack of the sample pet at 512 px (its
               import is short; its frames are many and large)
  menu-switch  the 512 px pet already in the library, chosen from the menu
               ("我的宠物", driven by keys posted to the open menu): the load
               alone

The gap ends at the first frame of the new pet, which is pushed before the
player says "“…”已添加。"; the figures are taken as soon as that box shows
(for the menu switch, three seconds after the choice), and the new pet's
once more two seconds later, with the box still open. The pet's idle period
is the yardstick: a gap of about one period is a pet that never stopped.

The packs are written with the project's tools (nimbet-samplepet for the
512 px pet, nimbet-pack for both archives) into PACKS and reused while their
parameters stay the same.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from winebench import (IDOK, PLAYER_TITLE, TRAY_CALLBACK, WM_RBUTTONUP, BenchError, Probe, WineDesktop, cpu_model,
                       log, pack, windows_path, write_noise_pet, write_sample_pet, write_steady_pet, run_until_stopped)

STEADY_FPS = 4
STEADY_ID = "steady"


def build_packs(args):
    """The archives of the cases, written once for their parameters."""
    os.makedirs(args.packs, exist_ok=True)
    stamp_path = os.path.join(args.packs, "parameters.json")
    wanted = {"noise_mib": args.pack_mib, "noise_side": args.frame_side, "big": args.big_size, "version": 1}
    try:
        with open(stamp_path, encoding="utf-8") as f:
            current = json.load(f)
    except (OSError, ValueError):
        current = None
    packs = {"noise": os.path.join(args.packs, "noise.petpack"), "big": os.path.join(args.packs, "big.petpack")}
    folders = {"big": os.path.join(args.packs, "big")}
    if current == wanted and all(os.path.exists(p) for p in packs.values()) and os.path.isdir(folders["big"]):
        log(f"reusing the packs in {args.packs}")
        return packs, folders
    shutil.rmtree(args.packs, ignore_errors=True)
    os.makedirs(args.packs)
    log(f"writing a pet of {args.frame_side}x{args.frame_side} noise frames ({args.pack_mib} MiB of PNG)")
    noise = os.path.join(args.packs, "noise")
    frames = write_noise_pet(noise, "Noise", args.frame_side, args.pack_mib * 1024 * 1024)
    log(f"packing its {frames} frames with nimbet-pack")
    pack(args.pack, noise, packs["noise"])
    shutil.rmtree(noise)
    log(f"writing the sample pet at {args.big_size} px")
    write_sample_pet(args.samplepet, folders["big"], f"Big {args.big_size}", args.big_size, gaze=False)
    pack(args.pack, folders["big"], packs["big"])
    with open(stamp_path, "w", encoding="utf-8") as f:
        json.dump(wanted, f)
    return packs, folders


class GapBench:
    def __init__(self, args):
        self.args = args
        self.desk = WineDesktop(args.prefix, args.work)
        self.probe = None
        self.exe = None
        self.steady = None

    def prepare(self):
        a = self.args
        shutil.rmtree(a.work, ignore_errors=True)
        os.makedirs(a.work)
        self.packs, self.folders = build_packs(a)
        self.steady = os.path.join(a.work, "steady")
        write_steady_pet(self.steady, "Steady", fps=STEADY_FPS)
        # Player mode: the exe alone in a folder without a manifest.
        player = os.path.join(a.work, "player")
        os.makedirs(player)
        self.exe = os.path.join(player, "nimbet.exe")
        shutil.copy(a.exe, self.exe)
        self.desk.start()
        self.probe = Probe(self.desk, a.probe)
        log(f"Wine prefix {self.desk.prefix}, virtual display {self.desk.display}")

    def library(self, with_big):
        data = self.desk.player_data_folder()
        shutil.copytree(self.steady, os.path.join(data, "pets", STEADY_ID))
        if with_big:
            shutil.copytree(self.folders["big"], os.path.join(data, "pets", "big"))
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": STEADY_ID, "quietMode": True}, f)
        return data

    def start_player(self):
        # No account pets, so the player asks the service nothing; the base
        # only keeps it away from any real one.
        player = self.desk.start_program("player", self.exe, extra_env={
            "NIMBET_STATS": "1", "NIMBET_API_BASE": "http://127.0.0.1:9"})
        wid = self.desk.wait_window(PLAYER_TITLE, player, "nimbet.exe")
        # The pointer away from the pet: no petting, no hover.
        self.desk.x("xdotool", "mousemove", "0", "0")
        return player, wid

    def close_player(self, player):
        try:
            self.probe.post(0x0010)  # WM_CLOSE: the pet window goes, the player ends
        except BenchError:
            pass
        try:
            player.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.desk.end(player)

    def wait_box(self, player, timeout):
        """The first box the player shows: (hwnd, class, title, text)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if player.poll() is not None:
                raise BenchError(f"nimbet.exe ended with status {player.returncode} during the work")
            boxes = self.probe.modals()
            if boxes:
                return boxes[0]
            time.sleep(0.25)
        raise BenchError(f"the player showed nothing in {timeout} s")

    def one_case(self, case):
        a = self.args
        data = self.library(with_big=case == "menu-switch")
        player, _ = self.start_player()
        try:
            time.sleep(a.settle)
            self.probe.stats()  # starts the baseline interval
            time.sleep(a.baseline)
            baseline = self.probe.stats()
            if baseline["frames"] < 2:
                raise BenchError("Steady pushed no frames while it settled: its idle does not play")
            started = time.monotonic()
            if case == "menu-switch":
                self.probe.post(TRAY_CALLBACK, 0, WM_RBUTTONUP)  # the tray icon's right click: the menu
                self.wait_menu(True)
                # From the bottom: "退出桌宠", then "我的宠物"; its first row
                # is the first pet by name, "Big …" before "Steady".
                self.probe.keys("end", "up", "right", "return")
                self.wait_menu(False)
                done = time.monotonic() - started
                time.sleep(3)
                figures = self.probe.stats()
                boxes = self.probe.modals()
                if boxes:
                    raise BenchError(f"the switch from the menu said {boxes[0][2]}: {boxes[0][3]}")
                with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
                    if json.load(f).get("activePetId") != "big":
                        raise BenchError("the menu did not switch to the 512 px pet")
            else:
                archive = self.packs["noise" if case == "import" else "big"]
                status, _ = self.desk.wine(self.exe, windows_path(archive), cwd=os.path.dirname(self.exe))
                if status != 0:
                    raise BenchError(f"the second start with the pack ended with status {status}")
                hwnd, _, title, text = self.wait_box(player, a.timeout)
                figures = self.probe.stats()
                done = time.monotonic() - started
                if "已添加" not in text:
                    raise BenchError(f"the player said {title}: {text}")
            # The new pet, its box still open: the pet plays on under it.
            time.sleep(2)
            after = self.probe.stats()
            if after["frames"] < 2:
                raise BenchError("the new pet pushed no frames after the switch")
            if case != "menu-switch":
                self.probe.answer(hwnd, IDOK)
            return {"gap_ms": figures["longest_gap_us"] / 1000, "baseline_ms": baseline["longest_gap_us"] / 1000,
                    "done_s": done, "after_ms": after["longest_gap_us"] / 1000}
        finally:
            self.close_player(player)

    def wait_menu(self, shown, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.probe.menu_open() == shown:
                return
            time.sleep(0.1)
        raise BenchError("the menu did not " + ("open" if shown else "close"))

    def run(self):
        a = self.args
        self.prepare()
        results = {}
        for round_ in range(a.repeat):
            for case in a.cases:
                log(f"{case}, run {round_ + 1} of {a.repeat}")
                r = self.one_case(case)
                log(f"  longest gap {r['gap_ms']:.0f} ms (baseline {r['baseline_ms']:.0f} ms, the new pet "
                    f"{r['after_ms']:.0f} ms); the switch done {r['done_s']:.1f} s after the hand-over or the menu")
                results.setdefault(case, []).append(r)
        report(results, a)

    def stop(self):
        self.desk.stop()


def report(results, a):
    period = 1000 / STEADY_FPS
    version = subprocess.run(["wine", "--version"], capture_output=True).stdout.decode().strip()
    commit = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "describe", "--always",
                             "--dirty"], capture_output=True).stdout.decode().strip() or "unknown"
    print()
    print(f"Gap benchmark under Wine: nimbet.exe in player mode at {commit}, the pet playing meanwhile at "
          f"{STEADY_FPS} fps (period {period:.0f} ms), {a.repeat} run(s) per case")
    print(f"CPU: {cpu_model()} ({os.cpu_count()} cores), load average {os.getloadavg()[0]:.2f}; {version}")
    print()
    labels = {
        "import": f"import of a {a.pack_mib} MiB pack ({a.frame_side} px noise frames)",
        "switch": f"import and switch to a {a.big_size} px pet",
        "menu-switch": f"switch to a {a.big_size} px pet from the menu",
    }
    header = ("work", "longest gap ms", "period ms", "gap / period", "baseline ms", "new pet ms", "runs (ms)")
    rows = []
    for case, runs in results.items():
        gaps = [r["gap_ms"] for r in runs]
        worst = max(gaps)
        rows.append((labels[case], f"{worst:.0f}", f"{period:.0f}", f"{worst / period:.1f}",
                     f"{max(r['baseline_ms'] for r in runs):.0f}", f"{max(r['after_ms'] for r in runs):.0f}",
                     " ".join(f"{g:.0f}" for g in gaps)))
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    for r in [header, *rows]:
        print("  ".join([r[0].ljust(widths[0])] + [c.rjust(widths[i]) for i, c in enumerate(r) if i > 0]))
    print()
    print("The longest gap is the worst of the runs; the baseline is the longest gap of the same pet in the")
    print(f"{a.baseline:g} s before the work, and the new pet's the longest in the next 2 s, its box still open (the")
    print("noise pet idles at 4 fps, the sample pet at 6). A gap of about one period is a pet that never stopped.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="nimbet.exe of the Windows build")
    parser.add_argument("--probe", required=True, help="nimbet-bench-probe.exe of the Windows build")
    parser.add_argument("--samplepet", required=True, help="the native nimbet-samplepet tool")
    parser.add_argument("--pack", required=True, help="the native nimbet-pack tool")
    parser.add_argument("--work", required=True, help="a scratch folder (emptied)")
    parser.add_argument("--packs", required=True, help="where the packs are written and kept")
    parser.add_argument("--prefix", required=True, help="the benchmark's own Wine prefix (created when missing)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each case (default 3)")
    parser.add_argument("--cases", default="import,switch,menu-switch",
                        help="which cases, comma-separated (default import,switch,menu-switch)")
    parser.add_argument("--pack-mib", type=int, default=300, help="PNG bytes of the noise pet in MiB (default 300)")
    parser.add_argument("--frame-side", type=int, default=600, help="side of a noise frame in px (default 600)")
    parser.add_argument("--big-size", type=int, default=512, help="frame size of the sample pet switched to "
                        "(default 512)")
    parser.add_argument("--settle", type=float, default=3, help="seconds after the player shows (default 3)")
    parser.add_argument("--baseline", type=float, default=4, help="seconds of baseline before the work "
                        "(default 4)")
    parser.add_argument("--timeout", type=float, default=300, help="seconds the work may take (default 300)")
    args = parser.parse_args()
    for name in ("exe", "probe", "samplepet", "pack", "work", "packs", "prefix"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.cases = [c for c in args.cases.split(",") if c]
    unknown = [c for c in args.cases if c not in ("import", "switch", "menu-switch")]
    if unknown or args.repeat < 1:
        parser.error(f"unknown case {unknown[0]}" if unknown else "--repeat must be at least 1")

    return run_until_stopped(GapBench(args))


if __name__ == "__main__":
    sys.exit(main())
