#!/usr/bin/env python3
"""The resource benchmark of nimbet.exe under Wine (scripts/bench --resources).

Four programs run side by side on one private virtual display, in one Wine
prefix of the benchmark's own:

  floor       nimbet-bench-floor.exe: a layered window of the pet's size that
              showed one frame and has a 16 ms timer doing nothing; the least
              a desktop pet costs under Wine
  drawing     nimbet-bench-drawing-floor.exe: the sample pet's idle frames,
              loaded once, pushed into a layered window when they are due on
              a 16 ms timer with the player's own call, and nothing else; the
              least an animated pet costs under Wine
  one-frame   nimbet.exe in folder mode with a pet whose only animation is an
              idle of one frame: the player's own cost when it never draws
  sample      nimbet.exe in folder mode with the sample pet, its idle playing
              at 6 frames a second

Side by side rather than one after the other, so that whatever else the
shared machine does in the measured window weighs on all of them at once. It
does not weigh on them alike: a busy machine makes the floor's timer wake-ups
dearer (its CPU share doubled between load 1.5 and 4 on two cores) far more
than the frame pushes, so the ratios to the floor move with the load and the
differences to the floor much less; the table shows both, and the load.

Both pets play in quiet mode (settings.json beside the exe), so that no walk,
sleep or other action starts during the window. Both start in the same
corner, so the one-frame pet is dragged aside first: overlapping windows
would make each repaint the other's uncovered pixels. The pointer then rests
on the sample pet's gaze anchor before that pet starts: anywhere else its eyes
turn to the pointer, and the gaze frame replaces the idle animation for good.
A resting pointer counts as petting after two seconds (once a minute at
most); that happens while the pets settle, so keep settle plus window under a
minute. Before measuring, screenshots check that the sample pet's frames
change and the one-frame pet's do not.

Over the window the CPU time (utime + stime of /proc/PID/stat) of each
Windows process (the Linux process named in its window's _NET_WM_PID) is
sampled at both ends; at the end, the resident memory (VmRSS) and the unique
set size (Private_Clean + Private_Dirty of smaps_rollup), and the bytes of
frame bitmaps each keeps (the drawing floor prints its own; the sample pet,
started with NIMBET_STATS=1, tells the probe), so that the memory beyond the
bitmaps compares. The prefix's wineserver, which does part of the drawing for
all of them, and Wine's own processes (explorer, services, ...) are reported
apart: they cannot be split between the programs.

Then the start-up: the floor, the drawing floor and the sample pet, each
started alone STARTUPS times, from the start of `wine` to the first pixels of
its window on the screen (the window's place read straight from the X server
every few milliseconds), with the prefix's Wine already running. The floor's
is what Wine takes to start any program that shows a window.

With the poster (nimbet-e2e-screen.exe), two more windows follow: the same
three with the session locked, and then the sample pet in player mode (one
player per user, so alone) told to count the user away after 15 s without
input: its CPU while it plays, once it rests with nobody at the keyboard,
and, woken by a key press, resting while its session is locked.

Everything started is ended on the way out, also on Ctrl-C or a failure: the
programs by PID, then the prefix's Wine with `wineserver -k` (the prefix is
the benchmark's own), then the virtual display.
"""

import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

from winebench import BenchError, cpu_model, log, prefix_processes, read_text

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
WINE_ENV = os.path.join(ROOT, "tests", "wine", "wine-env.sh")
PET_TITLE = "桌宠"
FLOOR_TITLE = "nimbet-bench-floor"
DRAWING_TITLE = "nimbet-bench-drawing-floor"
DRAWING_EXE = "nimbet-bench-drawing-floor.exe"
SCREEN = (1280, 800)
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


# --- /proc

def cpu_ticks(pid):
    """utime + stime of the whole process, in clock ticks."""
    stat = read_text(f"/proc/{pid}/stat")
    fields = stat[stat.rindex(")") + 2:].split()  # fields from the state on
    return int(fields[11]) + int(fields[12])


def memory_kib(pid):
    """(VmRSS, unique set size) in KiB."""
    rss = None
    for line in read_text(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    private = 0
    for line in read_text(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            private += int(line.split()[1])
    if rss is None:
        raise BenchError(f"process {pid} has no VmRSS")
    return rss, private


# --- X, straight from the server: a screenshot program takes tens of
# milliseconds to start, too coarse for a start-up

class XScreen:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise BenchError(f"the display {display} cannot be opened")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, rect):
        """The pixels of the rectangle, as bytes."""
        x, y, w, h = rect
        z_pixmap = 2
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, z_pixmap)
        if not image:
            raise BenchError(f"the screen at {rect} cannot be read")
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        finally:
            self.x11.XDestroyImage(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, up to the row length."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


# --- the benchmark

class Bench:
    def __init__(self, args):
        self.args = args
        self.prefix = os.path.abspath(args.prefix)
        self.work = os.path.abspath(args.work)
        self.env = None
        self.display = None
        self.xvfb = None
        self.procs = []
        self.logs = []

    # -- set-up

    def wine_environment(self):
        """The environment of wine-env.sh for the benchmark's prefix, which
        is created on first use."""
        env = dict(os.environ, NIMBET_WINEPREFIX=self.prefix)
        out = subprocess.run(["bash", "-c", f'source "{WINE_ENV}" && nimbet_wine_prefix_ready && env -0'],
                             env=env, check=True, capture_output=True).stdout
        self.env = {}
        for item in out.split(b"\0"):
            if b"=" in item:
                k, v = item.split(b"=", 1)
                self.env[k.decode()] = v.decode()

    def write_pets(self):
        shutil.rmtree(self.work, ignore_errors=True)
        folders = {}
        for name, extra in (("one-frame", ["--one-frame"]), ("sample", [])):
            folder = os.path.join(self.work, name)
            subprocess.run([self.args.samplepet, folder, *extra], check=True)
            shutil.copy(self.args.exe, os.path.join(folder, "nimbet.exe"))
            # Quiet mode: no action starts on its own while the pet idles.
            with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
                f.write('{\n  "quietMode": true\n}\n')
            folders[name] = folder
        # The drawing floor loads the sample pet from its own folder.
        shutil.copy(self.args.drawing_floor, os.path.join(folders["sample"], DRAWING_EXE))
        floor = os.path.join(self.work, "floor")
        os.makedirs(floor)
        shutil.copy(self.args.floor, os.path.join(floor, "nimbet-bench-floor.exe"))
        folders["floor"] = floor
        return folders

    def start_display(self):
        """An Xvfb of its own, on a display number it picks itself."""
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + 15
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 0.2)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        break
                    number += chunk
            if not number.strip().isdigit():
                raise BenchError("the virtual display (Xvfb) did not start")
            self.display = ":" + number.strip().decode()
            self.env["DISPLAY"] = self.display
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def start(self, name, folder, exe, args=(), env=None):
        log_path = os.path.join(self.work, f"{name}.log")
        out = open(log_path, "wb")
        self.logs.append(out)
        # A session of its own: Ctrl-C reaches this script only, which then
        # ends everything in order.
        proc = subprocess.Popen(["wine", f"./{exe}", *args], cwd=folder, env=dict(self.env, **(env or {})),
                                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    # -- X

    def x(self, *argv, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        r = subprocess.run(argv, env=env, capture_output=True)
        if check and r.returncode != 0:
            raise BenchError(f"{' '.join(argv)} failed: {r.stderr.decode(errors='replace').strip()}")
        return r.stdout

    def windows_named(self, title):
        return self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False).decode().split()

    def wait_new_window(self, title, known, proc, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            fresh = [w for w in self.windows_named(title) if w not in known]
            if fresh:
                return fresh[0]
            if proc.poll() is not None:
                raise BenchError(f"{what} ended with status {proc.returncode} before showing its window "
                                 f"(see {self.work}/*.log)")
            time.sleep(0.1)
        raise BenchError(f"{what} showed no window \"{title}\" in {timeout} s")

    def geometry(self, wid):
        values = {}
        for line in self.x("xdotool", "getwindowgeometry", "--shell", wid).decode().splitlines():
            k, _, v = line.partition("=")
            values[k] = v
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_geometry(self, wid, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        g = self.geometry(wid)
        while not predicate(g) and time.monotonic() < deadline:
            time.sleep(0.05)
            g = self.geometry(wid)
        return g

    def settled_geometry(self, wid, timeout=10):
        """The geometry once the window has stopped moving (a new window is
        mapped first and placed after)."""
        deadline = time.monotonic() + timeout
        g = self.geometry(wid)
        while time.monotonic() < deadline:
            time.sleep(0.3)
            again = self.geometry(wid)
            if again == g:
                return g
            g = again
        raise BenchError(f"window {wid} kept moving for {timeout} s")

    def window_pid(self, wid, exe, what):
        """The Linux process that runs the window's Windows program."""
        pid = int(self.x("xdotool", "getwindowpid", wid).decode().strip())
        command = read_text(f"/proc/{pid}/cmdline").split("\0")[0]
        if not command.endswith(exe):
            raise BenchError(f"the window of {what} belongs to process {pid} ({command!r}), not to {exe}")
        return pid

    def mouse_move(self, x, y):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y))

    def drag(self, x0, y0, x1, y1, steps=10):
        self.mouse_move(x0, y0)
        self.x("xdotool", "mousedown", "1")
        for i in range(1, steps + 1):
            self.mouse_move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.02)
        time.sleep(0.2)  # the last move lands before the release
        self.x("xdotool", "mouseup", "1")

    def region_shots(self, rect, count=4, interval=0.2):
        x, y, w, h = rect
        shots = []
        for _ in range(count):
            shots.append(self.x("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "ppm:-"))
            time.sleep(interval)
        return shots

    # -- the run

    def run(self):
        a = self.args
        self.wine_environment()
        # A run that was killed may have left this prefix's Wine running on a
        # display that is gone.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        log("writing the pets")
        folders = self.write_pets()
        self.start_display()
        log(f"starting the programs on the virtual display {self.display} (Wine prefix {self.prefix})")

        # The one-frame pet first, dragged aside from the corner where the
        # sample pet will show.
        one = self.start("one-frame", folders["one-frame"], "nimbet.exe")
        one_wid = self.wait_new_window(PET_TITLE, [], one, "nimbet.exe with the one-frame pet")
        corner = self.settled_geometry(one_wid)
        cx, cy, w, h = corner
        step = w + 64
        self.drag(cx + w // 2, cy + h // 2, cx + w // 2 - step, cy + h // 2)
        moved = self.wait_geometry(one_wid, lambda g: g[0] == cx - step)
        if moved[0] != cx - step:
            raise BenchError(f"the one-frame pet could not be dragged aside (it is at {moved[:2]})")

        # The pointer rests on the sample pet's gaze anchor from its start.
        with open(os.path.join(folders["sample"], "manifest.json"), encoding="utf-8") as f:
            anchor = json.load(f)["gaze_tracking"]["anchor"]
        self.mouse_move(cx + round(w * anchor["x"]), cy + round(h * anchor["y"]))
        sample = self.start("sample", folders["sample"], "nimbet.exe", env={"NIMBET_STATS": "1"})
        sample_wid = self.wait_new_window(PET_TITLE, [one_wid], sample, "nimbet.exe with the sample pet")
        shown = self.wait_geometry(sample_wid, lambda g: g == corner)
        if shown != corner:
            raise BenchError(f"the sample pet shows at {shown}, not in the corner {corner}")

        floor_rect = (cx - 2 * step, cy, w, h)
        floor = self.start("floor", folders["floor"], "nimbet-bench-floor.exe",
                           [str(floor_rect[0]), str(floor_rect[1]), str(w)])
        floor_wid = self.wait_new_window(FLOOR_TITLE, [], floor, "the floor program")
        drawing_rect = (cx - 3 * step, cy, w, h)
        drawing = self.start("drawing", folders["sample"], DRAWING_EXE,
                             [".", str(drawing_rect[0]), str(drawing_rect[1])])
        drawing_wid = self.wait_new_window(DRAWING_TITLE, [], drawing, "the drawing floor")
        if self.settled_geometry(drawing_wid) != drawing_rect:
            raise BenchError(f"the drawing floor's window is not the sample pet's size at {drawing_rect[:2]}")

        programs = [
            ("floor (layered window, 16 ms timer)", self.window_pid(floor_wid, "nimbet-bench-floor.exe", "the floor"),
             floor),
            ("drawing floor (idle 6 fps pushed)", self.window_pid(drawing_wid, DRAWING_EXE, "the drawing floor"),
             drawing),
            ("nimbet.exe, one-frame pet", self.window_pid(one_wid, "nimbet.exe", "the one-frame pet"), one),
            ("nimbet.exe, sample pet (idle 6 fps)", self.window_pid(sample_wid, "nimbet.exe", "the sample pet"),
             sample),
        ]
        log(f"{w}x{h} windows; settling for {a.settle:g} s")
        time.sleep(max(0.0, a.settle - 1.0))

        # What is measured must be what is named: the sample pet animates,
        # the one-frame pet does not.
        if len(set(self.region_shots(corner))) < 2:
            raise BenchError("the sample pet's frames did not change while it settled: its idle does not play")
        if len(set(self.region_shots(drawing_rect))) < 2:
            raise BenchError("the drawing floor's frames did not change while it settled")
        if len(set(self.region_shots(moved, count=3))) != 1:
            raise BenchError("the one-frame pet's window changed while it settled")

        wine_processes = prefix_processes(self.prefix)
        measured = {pid for _, pid, _ in programs}
        before = {pid: cpu_ticks(pid) for pid in wine_processes}
        t0 = time.monotonic()
        log(f"measuring for {a.seconds:g} s")
        time.sleep(a.seconds)
        after = {}
        for pid in wine_processes:
            try:
                after[pid] = cpu_ticks(pid)
            except OSError:
                pass
        elapsed = time.monotonic() - t0
        for name, pid, proc in programs:
            if proc.poll() is not None or pid not in after:
                raise BenchError(f"{name} ended during the window (see {self.work}/*.log)")
        memory = {pid: memory_kib(pid) for _, pid, _ in programs}
        bitmaps = {programs[1][1]: self.drawing_floor_bitmaps(), programs[3][1]: self.sample_pet_bitmaps()}

        def share(pid):
            return (after[pid] - before[pid]) / TICKS_PER_SECOND / elapsed

        report(programs, share, memory, bitmaps, elapsed, a, w, h)
        server = [pid for pid, name in wine_processes.items() if name.startswith("wineserver") and pid in after]
        others = [pid for pid in wine_processes if pid not in measured and pid not in server and pid in after]
        print(f"wineserver (serves all four and Wine's own processes): "
              f"{100 * sum(share(p) for p in server):.2f} % of a core")
        by_name = {}
        for pid in others:
            by_name[wine_processes[pid]] = by_name.get(wine_processes[pid], 0) + share(pid)
        parts = ", ".join(f"{name} {100 * cpu:.2f}" for name, cpu in sorted(by_name.items(), key=lambda i: -i[1]))
        print(f"Wine's own processes: {100 * sum(by_name.values()):.2f} % of a core ({parts})")

        if a.poster:
            self.measure_locked(programs, a)
            self.measure_away(programs[0][1], corner[2], a)
        if a.startups > 0:
            for proc in self.procs:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.measure_startup(folders, corner, floor_rect, drawing_rect, a.startups)

    def drawing_floor_bitmaps(self):
        """The bytes of the idle frames the drawing floor keeps, as it
        printed them."""
        for line in read_text(os.path.join(self.work, "drawing.log")).splitlines():
            if line.startswith("bitmaps "):
                return int(line.split()[1])
        raise BenchError("the drawing floor did not say how much bitmap memory it keeps")

    def sample_pet_bitmaps(self):
        """The bytes of the sample pet's live bitmaps, from its own figures."""
        r = subprocess.run(["wine", self.args.probe, "stats", "10000"], env=self.env, capture_output=True)
        for line in r.stdout.decode(errors="replace").splitlines():
            if line.startswith("bitmap_kib_live "):
                return int(line.split()[1]) * 1024
        raise BenchError("the sample pet did not tell its bitmap memory: "
                         f"{r.stderr.decode(errors='replace').strip()}")

    def measure_startup(self, folders, pet_rect, floor_rect, drawing_rect, repeat):
        """From the start of `wine` to the first pixels on the screen, for
        the floor, the drawing floor and the sample pet in turn, each alone."""
        screen = XScreen(self.display)
        cases = [
            ("floor", folders["floor"], "nimbet-bench-floor.exe",
             [str(floor_rect[0]), str(floor_rect[1]), str(floor_rect[2])], floor_rect),
            ("drawing floor", folders["sample"], DRAWING_EXE, [".", str(drawing_rect[0]), str(drawing_rect[1])],
             drawing_rect),
            ("nimbet.exe, sample pet", folders["sample"], "nimbet.exe", [], pet_rect),
        ]
        times = {name: [] for name, *_ in cases}
        log(f"timing {repeat} starts of each to its first frame")
        try:
            for i in range(repeat):
                for name, folder, exe, args, rect in cases:
                    empty = screen.grab(rect)
                    t0 = time.monotonic()
                    proc = self.start(f"startup-{i}", folder, exe, args)
                    while screen.grab(rect) == empty:
                        if proc.poll() is not None:
                            raise BenchError(f"{name} ended with status {proc.returncode} before its first frame")
                        if time.monotonic() - t0 > 30:
                            raise BenchError(f"{name} showed nothing at {rect[:2]} in 30 s")
                        time.sleep(0.002)
                    times[name].append(time.monotonic() - t0)
                    proc.kill()
                    proc.wait()
                    deadline = time.monotonic() + 10
                    while screen.grab(rect) != empty and time.monotonic() < deadline:
                        time.sleep(0.01)
        finally:
            screen.close()
        print()
        print(f"Start-up to the first frame on the screen ({repeat} starts each, Wine already running; "
              f"load average {os.getloadavg()[0]:.2f}):")
        floor = statistics.median(times["drawing floor"])
        for name, values in times.items():
            median = statistics.median(values)
            print(f"  {name}: median {1000 * median:.0f} ms (min {1000 * min(values):.0f}, "
                  f"max {1000 * max(values):.0f}), x drawing floor {median / floor:.2f}")

    def measure_locked(self, programs, a):
        """The same window once more with the session locked (the lock
        notification posted to both pets as the system would post it):
        nothing is drawn, the timers slow down."""
        wm_wtssession_change, lock, unlock = "0x02B1", "7", "8"
        poster = subprocess.run(["wine", a.poster, "post", PET_TITLE, wm_wtssession_change, lock], env=self.env,
                                capture_output=True)
        if poster.returncode != 0:
            raise BenchError("the lock notification could not be posted to the pets")
        time.sleep(1)
        pids = [pid for _, pid, _ in programs]
        before = {pid: cpu_ticks(pid) for pid in pids}
        t0 = time.monotonic()
        log(f"measuring for {a.seconds:g} s with the session locked")
        time.sleep(a.seconds)
        after = {pid: cpu_ticks(pid) for pid in pids}
        elapsed = time.monotonic() - t0
        subprocess.run(["wine", a.poster, "post", PET_TITLE, wm_wtssession_change, unlock], env=self.env,
                       capture_output=True)
        floor = (after[pids[0]] - before[pids[0]]) / TICKS_PER_SECOND / elapsed
        print()
        print(f"With the session locked ({elapsed:.1f} s; the floor does not know about locks):")
        for name, pid, _ in programs:
            cpu = (after[pid] - before[pid]) / TICKS_PER_SECOND / elapsed
            ratio = f"{cpu / floor:.2f}" if floor > 0 else "-"
            print(f"  {name}: {100 * cpu:.2f} % of a core, x floor {ratio}")

    def appdata_folder(self):
        """%APPDATA% of the prefix's user, as a Linux path."""
        out = subprocess.run(["wine", "cmd", "/c", "echo %APPDATA%"], env=self.env, capture_output=True,
                             check=True).stdout.decode(errors="replace").strip()
        return subprocess.run(["winepath", "-u", out], env=self.env, capture_output=True,
                              check=True).stdout.decode().strip()

    def cpu_over(self, pids, seconds):
        before = {pid: cpu_ticks(pid) for pid in pids}
        t0 = time.monotonic()
        time.sleep(seconds)
        after = {pid: cpu_ticks(pid) for pid in pids}
        elapsed = time.monotonic() - t0
        return {pid: (after[pid] - before[pid]) / TICKS_PER_SECOND / elapsed for pid in pids}, elapsed

    def measure_away(self, floor, side, a):
        """Player mode resting while the user is away, side by side with the
        same player resting while the session is locked. The sample pet plays
        in player mode (it alone: one player per user) in the middle of the
        screen, told to count the user away after 15 s without input; the
        pets of the folder-mode runs play on meanwhile."""
        data = os.path.join(self.appdata_folder(), "Nimbet")
        shutil.rmtree(data, ignore_errors=True)
        subprocess.run([self.args.samplepet, os.path.join(data, "pets", "p-sample")], check=True)
        with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": "p-sample", "quietMode": True, "awayMinutes": 0.25,
                       "petPlace": {"monitor": "\\\\.\\DISPLAY1", "x": 0.5, "y": 0.5}}, f)
        folder = os.path.join(self.work, "player")
        os.makedirs(folder)
        shutil.copy(self.args.exe, os.path.join(folder, "nimbet.exe"))
        # Its place, the bottom centre in the middle of the screen (no
        # taskbar under Wine), and the pointer on its gaze anchor from the
        # start, as for the sample pet above.
        rect = (SCREEN[0] // 2 - side // 2, SCREEN[1] // 2 - side, side, side)
        with open(os.path.join(data, "pets", "p-sample", "manifest.json"), encoding="utf-8") as f:
            anchor = json.load(f)["gaze_tracking"]["anchor"]
        self.mouse_move(rect[0] + round(side * anchor["x"]), rect[1] + round(side * anchor["y"]))
        proc = self.start("player", folder, "nimbet.exe")
        wid = self.wait_new_window("Nimbet", [], proc, "nimbet.exe in player mode")
        shown = self.settled_geometry(wid)
        if shown != rect:
            raise BenchError(f"the player's pet shows at {shown}, not at its place {rect}")
        pid = self.window_pid(wid, "nimbet.exe", "the player")
        if len(set(self.region_shots(rect))) < 2:
            raise BenchError("the player's pet did not play after its start")
        log("measuring for 8 s while the player's pet plays")
        playing, _ = self.cpu_over([floor, pid], 8)
        log("waiting for the player's pet to count the user away")
        deadline = time.monotonic() + 45
        while len(set(self.region_shots(rect, count=6))) > 1:
            if time.monotonic() > deadline:
                raise BenchError("the player's pet kept drawing with nobody at the keyboard")
        log(f"measuring for {a.seconds:g} s with the user away")
        away, elapsed = self.cpu_over([floor, pid], a.seconds)

        # Any input wakes it; the lock then holds it at rest whatever the
        # keyboard does.
        subprocess.run(["wine", a.poster, "key", "f24"], env=self.env, capture_output=True, check=True)
        time.sleep(1.5)
        if len(set(self.region_shots(rect))) < 2:
            raise BenchError("the player's pet did not wake at the user's input")
        wm_wtssession_change, lock, unlock = "0x02B1", "7", "8"
        subprocess.run(["wine", a.poster, "post", "Nimbet", wm_wtssession_change, lock], env=self.env,
                       capture_output=True, check=True)
        time.sleep(1)
        log(f"measuring for {a.seconds:g} s with the player's session locked")
        locked, locked_elapsed = self.cpu_over([floor, pid], a.seconds)
        subprocess.run(["wine", a.poster, "post", "Nimbet", wm_wtssession_change, unlock], env=self.env,
                       capture_output=True)
        print()
        print(f"Player mode, sample pet ({elapsed:.1f} s away and {locked_elapsed:.1f} s locked):")
        print(f"  playing (8 s):        {100 * playing[pid]:.2f} % of a core "
              f"(the floor meanwhile {100 * playing[floor]:.2f} %)")
        print(f"  the user away:        {100 * away[pid]:.2f} % of a core "
              f"(the floor meanwhile {100 * away[floor]:.2f} %)")
        print(f"  the session locked:   {100 * locked[pid]:.2f} % of a core "
              f"(the floor meanwhile {100 * locked[floor]:.2f} %)")

    def stop(self):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
        if self.env:
            # The benchmark's own prefix: its wineserver ends exactly the Wine
            # processes this run started (explorer, services and the rest).
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
            subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)
            # The server may be gone before the processes it ended are; none
            # may outlive the display.
            deadline = time.monotonic() + 10
            while prefix_processes(self.prefix) and time.monotonic() < deadline:
                time.sleep(0.1)
            for pid in prefix_processes(self.prefix):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        for f in self.logs:
            f.close()


def report(programs, share, memory, bitmaps, elapsed, args, w, h):
    floor_pid, drawing_pid = programs[0][1], programs[1][1]
    floor_cpu, drawing_cpu = share(floor_pid), share(drawing_pid)
    drawing_rest = memory[drawing_pid][1] * 1024 - bitmaps[drawing_pid]
    version = subprocess.run(["wine", "--version"], capture_output=True).stdout.decode().strip()
    print()
    print(f"Resource benchmark under Wine: {elapsed:.1f} s measured after {args.settle:g} s of settling, "
          f"the four side by side, {w}x{h} windows")
    print(f"CPU: {cpu_model()} ({os.cpu_count()} cores), load average {os.getloadavg()[0]:.2f}; {version}")
    print()
    header = ("program", "CPU %", "x floor", "x drawing", "CPU-drawing", "RSS MB", "USS MB", "bitmaps MB",
              "USS-bitmaps-drawing's")
    rows = []
    for name, pid, _ in programs:
        cpu = share(pid)
        rss, private = memory[pid]
        mib = 1024 * 1024
        beyond = "-"
        if pid in bitmaps and pid != drawing_pid:
            beyond = f"{(private * 1024 - bitmaps[pid] - drawing_rest) / mib:+.1f}"
        rows.append((name, f"{100 * cpu:.2f}", f"{cpu / floor_cpu:.2f}" if floor_cpu > 0 else "-",
                     f"{cpu / drawing_cpu:.2f}" if drawing_cpu > 0 else "-",
                     "-" if pid in (floor_pid, drawing_pid) else f"{100 * (cpu - drawing_cpu):+.2f}",
                     f"{rss / 1024:.1f}", f"{private / 1024:.1f}",
                     f"{bitmaps[pid] / mib:.1f}" if pid in bitmaps else "-", beyond))
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    for r in [header, *rows]:
        print("  ".join([r[0].ljust(widths[0])] + [c.rjust(widths[i]) for i, c in enumerate(r) if i > 0]))
    print()
    print("CPU % is of one core (utime + stime over the window), CPU-drawing in points of that; USS is the")
    print("process's private memory, bitmaps the frame bitmaps it keeps; the last column is the private")
    print("memory beyond the bitmaps, less the drawing floor's. The floor's few timer wake-ups cost more on a")
    print("busy machine, so the ratios move with the load; the differences move less.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="nimbet.exe of the Windows build")
    parser.add_argument("--floor", required=True, help="nimbet-bench-floor.exe of the Windows build")
    parser.add_argument("--drawing-floor", required=True,
                        help="nimbet-bench-drawing-floor.exe of the Windows build")
    parser.add_argument("--probe", required=True, help="nimbet-bench-probe.exe of the Windows build")
    parser.add_argument("--startups", type=int, default=5,
                        help="starts of the drawing floor and of the sample pet timed to their first frame "
                             "(default 5, 0 for none)")
    parser.add_argument("--samplepet", required=True, help="the native nimbet-samplepet tool")
    parser.add_argument("--work", required=True, help="a scratch folder for the pets and logs (emptied)")
    parser.add_argument("--prefix", required=True, help="the benchmark's own Wine prefix (created when missing)")
    parser.add_argument("--seconds", type=float, default=30, help="length of the measured window (default 30)")
    parser.add_argument("--poster", help="nimbet-e2e-screen.exe of the Windows build: also measure with the "
                        "session locked")
    parser.add_argument("--settle", type=float, default=5, help="seconds between the last start and the window "
                        "(default 5, at least 4: the petting of the resting pointer comes first)")
    args = parser.parse_args()
    if args.seconds <= 0 or args.settle < 4:
        parser.error("--seconds must be positive and --settle at least 4")
    if args.settle + args.seconds > 55:
        log("note: over a minute after its start the sample pet is petted again by the resting pointer, "
            "inside the window")

    def ended_by_signal(number, _frame):
        raise SystemExit(128 + number)

    # Ctrl-C as KeyboardInterrupt even when started with SIGINT ignored (as
    # a background job of a script is).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, ended_by_signal)
    signal.signal(signal.SIGHUP, ended_by_signal)
    bench = Bench(args)
    try:
        bench.run()
    except BenchError as e:
        log(str(e))
        return 1
    except KeyboardInterrupt:
        log("interrupted")
        return 130
    finally:
        bench.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
