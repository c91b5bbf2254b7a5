"""What the gap and soak benchmarks (gaps.py, soak.py) share: a private
virtual display and a Wine prefix of the benchmark's own, the player started
in it and ended by PID, the probe that asks the pet window for its figures
and posts it what the system would, the player's boxes answered, pets and
packs written with the project's tools, and the /proc figures of a process.

Everything a WineDesktop starts is ended by stop(): the programs by PID, then
the prefix's Wine with `wineserver -k` (the prefix is the benchmark's own),
then the virtual display.
"""

import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
WINE_ENV = os.path.join(ROOT, "tests", "wine", "wine-env.sh")
PLAYER_TITLE = "Nimbet"
SCREEN = (1280, 800)

# Window messages the benchmarks post, as the system would send them.
WM_DISPLAYCHANGE = 0x007E
WM_LBUTTONUP = 0x0202
WM_WTSSESSION_CHANGE = 0x02B1
WM_DPICHANGED = 0x02E0
TRAY_CALLBACK = 0x8001  # WM_APP + 1, the mouse message in lParam
WM_RBUTTONUP = 0x0205
WTS_SESSION_LOCK, WTS_SESSION_UNLOCK = 7, 8
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7

STARTED = time.monotonic()


class BenchError(Exception):
    pass


def log(text):
    print(f"bench: [{time.monotonic() - STARTED:6.1f} s] {text}", file=sys.stderr, flush=True)


# --- /proc

def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def private_kib(pid):
    """The unique set size (Private_Clean + Private_Dirty) in KiB."""
    total = 0
    for line in read_text(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def alive(pid):
    try:
        state = read_text(f"/proc/{pid}/stat")
    except OSError:
        return False
    return state[state.rindex(")") + 2] != "Z"


def prefix_processes(prefix):
    """{pid: name} of the Wine processes of this prefix (its wineserver
    included): Wine's binaries whose environment names the prefix."""
    wanted = b"\0WINEPREFIX=" + os.fsencode(prefix) + b"\0"
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
            if "/wine" not in exe:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = b"\0" + f.read()
            if wanted not in environ:
                continue
            found[int(entry)] = read_text(f"/proc/{entry}/comm").strip()
        except OSError:
            continue  # ended meanwhile, or not ours to read
    return found


def folder_bytes(folder):
    """The bytes of the files under a folder (links not followed)."""
    total = 0
    for base, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(base, name)).st_size
            except OSError:
                pass  # replaced meanwhile
    return total


def cpu_model():
    for line in read_text("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown"


# --- pets and packs

def png_bytes(width, height, rows, level=1):
    """An 8-bit RGBA PNG of the given rows (bytes of 4 * width each), every
    row with filter 0."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def noise_png(side):
    """A side x side frame of opaque noise: its colours cannot be compressed.
    Opaque, so that Wine does not cut the window into a shape of holes."""
    rows = []
    for _ in range(side):
        rgb = os.urandom(3 * side)
        row = bytearray(4 * side)
        row[0::4], row[1::4], row[2::4] = rgb[0::3], rgb[1::3], rgb[2::3]
        row[3::4] = b"\xff" * side
        rows.append(bytes(row))
    return png_bytes(side, side, rows)


def disc_png(side, step, steps):
    """A side x side opaque disc with a notch that turns by one step a
    frame: every frame of the loop differs from the one before it."""
    import math
    centre = (side - 1) / 2
    radius = side * 0.42
    angle = 2 * math.pi * step / steps
    nx, ny = centre + 0.6 * radius * math.cos(angle), centre + 0.6 * radius * math.sin(angle)
    notch = (side * 0.12) ** 2
    rows = []
    for y in range(side):
        row = bytearray(4 * side)
        for x in range(side):
            if (x - centre) ** 2 + (y - centre) ** 2 <= radius * radius:
                light = (x - nx) ** 2 + (y - ny) ** 2 <= notch
                row[4 * x:4 * x + 4] = b"\xff\xff\xff\xff" if light else b"\x40\x90\xe0\xff"
        rows.append(bytes(row))
    return png_bytes(side, side, rows, level=6)


def write_manifest(folder, name, character, frames, fps):
    manifest = {
        "schema_version": "desktop-pet/0.1",
        "name": name,
        "character_id": character,
        "animations": {"idle": {"fps": fps, "loop": True, "frames": frames}},
    }
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


def write_steady_pet(folder, name, side=160, frames=8, fps=4):
    """A pet whose only animation is an idle of `frames` distinct frames at
    `fps`, without gaze tracking: it pushes a frame every 1/fps seconds,
    whatever the pointer does."""
    os.makedirs(os.path.join(folder, "idle"), exist_ok=True)
    names = []
    for i in range(frames):
        rel = f"idle/{i}.png"
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(disc_png(side, i, frames))
        names.append(rel)
    write_manifest(folder, name, "nimbet-bench-" + name.lower().replace(" ", "-"), names, fps)


def write_noise_pet(folder, name, side, target_bytes, fps=4):
    """A pet whose idle shows noise frames of side x side until its frames
    hold `target_bytes`; returns the number of frames."""
    os.makedirs(os.path.join(folder, "idle"), exist_ok=True)
    names, total = [], 0
    while total < target_bytes:
        rel = f"idle/{len(names):04d}.png"
        data = noise_png(side)
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(data)
        names.append(rel)
        total += len(data)
    write_manifest(folder, name, "nimbet-bench-" + name.lower().replace(" ", "-"), names, fps)
    return len(names)


def write_sample_pet(samplepet, folder, name, size, gaze=True):
    """The project's sample pet at `size` px, under another name (and, without
    gaze, with eyes that do not take over its idle when the pointer is away)."""
    subprocess.run([samplepet, folder, "--size", str(size)], check=True, stdout=subprocess.DEVNULL)
    path = os.path.join(folder, "manifest.json")
    with open(path, encoding="utf-8") as f:
        manifest = json.load(f)
    manifest["name"] = name
    manifest["character_id"] = "nimbet-bench-" + name.lower().replace(" ", "-")
    if not gaze:
        manifest["gaze_tracking"] = None
    with open(path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


def pack(tool, folder, archive):
    """Packs a pet folder with nimbet-pack (which checks the folder and the
    archive the way the player will)."""
    r = subprocess.run([tool, "pack", folder, archive], capture_output=True)
    if r.returncode != 0:
        raise BenchError(f"nimbet-pack could not pack {folder}: {r.stderr.decode(errors='replace').strip()}")


def windows_path(path):
    """The path on the Wine prefix's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- the desktop

class WineDesktop:
    def __init__(self, prefix, work):
        self.prefix = os.path.abspath(prefix)
        self.work = os.path.abspath(work)
        self.env = None
        self.display = None
        self.xvfb = None
        self.procs = []
        self.logs = []

    def start(self):
        env = dict(os.environ, NIMBET_WINEPREFIX=self.prefix)
        out = subprocess.run(["bash", "-c", f'source "{WINE_ENV}" && nimbet_wine_prefix_ready && env -0'],
                             env=env, check=True, capture_output=True).stdout
        self.env = {}
        for item in out.split(b"\0"):
            if b"=" in item:
                k, v = item.split(b"=", 1)
                self.env[k.decode()] = v.decode()
        # A run that was killed may have left this prefix's Wine running on a
        # display that is gone.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        # The virtual display has no window manager, and Wine waits two
        # seconds for one whenever a managed window of the player (a box, a
        # prompt, the pet hidden from the tray) is hidden or destroyed, with
        # the window thread stopped: a stall of Wine's, not of the player.
        # Unmanaged, as tests/wine/wine-gui-run keeps the test programs, the
        # windows close at once. The prefix is the benchmark's own.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\AppDefaults\nimbet.exe\X11 Driver", "/v",
                        "Managed", "/t", "REG_SZ", "/d", "N", "/f"], env=self.env, capture_output=True, check=True)
        self.start_display()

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

    def start_program(self, name, exe, args=(), cwd=None, extra_env=None):
        """A Windows program in a session of its own (Ctrl-C reaches this
        script only, which then ends everything in order); its output goes
        to WORK/NAME.log."""
        out = open(os.path.join(self.work, f"{name}.log"), "ab")
        self.logs.append(out)
        proc = subprocess.Popen(["wine", exe, *args], cwd=cwd or os.path.dirname(exe),
                                env=dict(self.env, **(extra_env or {})), stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.procs.append(proc)
        return proc

    def wine(self, *argv, timeout=120, cwd=None, extra_env=None):
        """Runs a Windows program to its end: (status, stdout without CRs)."""
        r = subprocess.run(["wine", *argv], env=dict(self.env, **(extra_env or {})), capture_output=True,
                           timeout=timeout, cwd=cwd)
        return r.returncode, r.stdout.decode("utf-8", "replace").replace("\r", "")

    def x(self, *argv, check=True):
        r = subprocess.run(argv, env=dict(os.environ, DISPLAY=self.display), capture_output=True)
        if check and r.returncode != 0:
            raise BenchError(f"{' '.join(argv)} failed: {r.stderr.decode(errors='replace').strip()}")
        return r.stdout.decode(errors="replace")

    def windows_named(self, title):
        return self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False).split()

    def wait_window(self, title, proc, what, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows_named(title)
            if found:
                return found[0]
            if proc.poll() is not None:
                raise BenchError(f"{what} ended with status {proc.returncode} before showing its window "
                                 f"(see {self.work}/*.log)")
            time.sleep(0.1)
        raise BenchError(f"{what} showed no window \"{title}\" in {timeout} s")

    def window_pid(self, wid, exe_name):
        """The Linux process that runs the window's Windows program."""
        pid = int(self.x("xdotool", "getwindowpid", wid).strip())
        command = read_text(f"/proc/{pid}/cmdline").split("\0")[0]
        if not command.endswith(exe_name):
            raise BenchError(f"window {wid} belongs to process {pid} ({command!r}), not to {exe_name}")
        return pid

    def windows_variable(self, name):
        return self.wine("cmd", "/c", f"echo %{name}%")[1].strip()

    def unix_path(self, windows):
        r = subprocess.run(["winepath", "-u", windows], env=self.env, capture_output=True, check=True)
        return r.stdout.decode().strip().rstrip("/")

    def player_data_folder(self):
        """The player's %APPDATA%\\Nimbet in the prefix, as a Unix path, emptied."""
        folder = os.path.join(self.unix_path(self.windows_variable("APPDATA")), "Nimbet")
        shutil.rmtree(folder, ignore_errors=True)
        return folder

    def end(self, proc):
        """Ends one program this desktop started, by its PID."""
        if proc.poll() is None:
            proc.kill()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass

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


def run_until_stopped(bench):
    """Runs bench.run(), then bench.stop() however it ended; the exit status.

    Ctrl-C and SIGTERM/SIGHUP end the run cleanly, also when started with
    SIGINT ignored (as a background job of a script is). The status is what
    run() returned (0 for None), 1 after a BenchError, 130 after Ctrl-C.
    """

    def ended_by_signal(number, _frame):
        raise SystemExit(128 + number)

    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, ended_by_signal)
    signal.signal(signal.SIGHUP, ended_by_signal)
    try:
        return bench.run() or 0
    except BenchError as e:
        log(str(e))
        return 1
    except KeyboardInterrupt:
        log("interrupted")
        return 130
    finally:
        bench.stop()


# --- the probe (probe.c)

class Probe:
    def __init__(self, desk, exe):
        self.desk = desk
        self.exe = os.path.abspath(exe)

    def run(self, *args, timeout=120):
        return self.desk.wine(self.exe, *args, timeout=timeout)

    def stats(self, timeout_ms=60000):
        """The pet window's figures and what Windows says of its process:
        {name: int, or None where Windows would not tell}."""
        status, out = self.run("stats", str(timeout_ms), timeout=timeout_ms / 1000 + 60)
        if status != 0:
            raise BenchError(f"the probe got no figures from the pet window (status {status})")
        figures = {}
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 2:
                figures[parts[0]] = None if parts[1] == "-" else int(parts[1])
        return figures

    def post(self, message, wparam=0, lparam=0):
        status, _ = self.run("post", str(message), str(wparam), str(lparam))
        if status != 0:
            raise BenchError(f"message {message:#x} could not be posted to the pet window")

    def keys(self, *names):
        status, _ = self.run("keys", *names)
        if status != 0:
            raise BenchError(f"the keys {' '.join(names)} could not be posted")

    def visible(self):
        """Whether the pet window is visible as Windows sees it (the X window
        follows a moment later under Wine)."""
        return self.run("visible")[0] == 0

    def menu_open(self):
        return self.run("menu")[0] == 0

    def modals(self):
        """[(hwnd, class, title, text)] of the boxes and prompts open now."""
        status, out = self.run("modals")
        if status != 0:
            raise BenchError(f"the probe could not list the player's boxes (status {status})")
        found = []
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) == 4:
                found.append(tuple(parts))
        return found

    def answer(self, hwnd, command):
        self.run("answer", hwnd, str(command))
