"""End-to-end harness: nimbet.exe under Wine on a private virtual display.

A WineDesktop starts its own X display (Xvfb, or Xorg on the dummy driver for
several monitors), uses the tests' Wine prefix (tests/wine/wine-env.sh), runs
Windows programs there, finds their windows, takes screenshots and drives the
mouse and keyboard with xdotool. Everything it starts is stopped by stop()
(also on exceptions when used with `with`).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_ENV = os.path.join(HERE, "..", "wine", "wine-env.sh")


def tool_path(env_name):
    path = os.environ.get(env_name)
    if not path:
        raise RuntimeError(f"{env_name} is not set (run the tests through ctest)")
    return path


def wine_environment(locale=None):
    """The environment wine-env.sh sets up, with the prefix created and
    ready for programs that run in `locale` (the Chinese one by default)."""
    env = dict(os.environ)
    if locale:
        env["NIMBET_WINE_LOCALE"] = locale
    out = subprocess.run(
        ["bash", "-c", f'source "{WINE_ENV}" && nimbet_wine_prefix_ready && env -0'],
        check=True, capture_output=True, env=env).stdout
    env = {}
    for item in out.split(b"\0"):
        if b"=" in item:
            k, v = item.split(b"=", 1)
            env[k.decode()] = v.decode()
    return env


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    @staticmethod
    def from_ppm(raw):
        # P6 header: magic, width, height, maxval, each followed by white space.
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not raw[pos:pos + 1].isspace():
                pos += 1
            fields.append(raw[start:pos])
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        return Image(int(fields[1]), int(fields[2]), raw[pos + 1:])


def dummy_xorg_config(screens):
    """An X server configuration on the dummy video driver with a mode for
    each monitor's size. The driver has sixteen outputs (DUMMY0 to DUMMY15),
    each given its mode and place by xrandr."""
    modes = sorted(set(screens))
    lines = []
    for w, h in modes:
        # Timings only need to be consistent, nothing scans them out; but
        # not those of reduced blanking, which this monitor section refuses.
        ht, vt = w + 320, h + 30
        lines.append(f'    Modeline "{w}x{h}" {ht * vt * 60 / 1e6:.2f} {w} {w + 64} {w + 192} {ht} '
                     f'{h} {h + 3} {h + 7} {vt} -HSync +VSync')
    names = " ".join(f'"{w}x{h}"' for w, h in modes)
    width = sum(w for w, _ in screens)
    height = max(h for _, h in screens)
    return f"""Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
    Option "BlankTime" "0"
    Option "StandbyTime" "0"
    Option "SuspendTime" "0"
    Option "OffTime" "0"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam {max(65536, (width * height * 4 * 2) // 1024)}
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
{chr(10).join(lines)}
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes {names}
        Virtual {width} {height}
    EndSubSection
EndSection
Section "ServerLayout"
    Identifier "layout"
    Screen "screen"
EndSection
"""


def wine_processes(prefix, display):
    """The processes running in Wine prefix `prefix` on X display `display`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = set(f.read().split(b"\0"))
        except OSError:  # gone, or not ours to read
            continue
        if (b"WINEPREFIX=" + prefix.encode() in environ and display
                and b"DISPLAY=" + display.encode() in environ):
            found.append(int(entry))
    return found


class WineDesktop:
    def __init__(self, width=1280, height=800, background="#3366cc", screens=None, scratch_prefix=False,
                 locale=None):
        """`locale` (a Unix locale such as "en_US.UTF-8") gives the programs a
        Windows of that language instead of the Chinese one. `screens`, a list of (width, height), lays several monitors out
        left to right, the first (width x height) the primary: the display is
        then an X server on the dummy video driver, whose outputs Wine reads
        as monitors (see lay_out_monitors). With `scratch_prefix` the programs
        run in a copy of the tests' Wine prefix, removed by stop() (for tests
        that install software into it or change its settings)."""
        self.width, self.height, self.background = width, height, background
        self.screens = screens or [(width, height)]
        self.scratch_prefix = scratch_prefix
        self.locale = locale
        self.scratch = None
        self.server = None  # the X server: Xvfb, or Xorg for several monitors
        self.xorg_dir = None
        self.display = None
        self.procs = []
        self.env = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.env = wine_environment(self.locale)
        if self.scratch_prefix:
            self.scratch = tempfile.mkdtemp(prefix="nimbet-prefix-")
            prefix = os.path.join(self.scratch, "prefix")
            subprocess.run(["cp", "-a", self.env["WINEPREFIX"], prefix], check=True)
            self.env["WINEPREFIX"] = prefix
        if len(self.screens) > 1:
            self.xorg_dir = tempfile.mkdtemp(prefix="nimbet-xorg-")
            with open(os.path.join(self.xorg_dir, "xorg.conf"), "w") as f:
                f.write(dummy_xorg_config(self.screens))
        for n in range(90, 400):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            if self.xorg_dir:
                # -noreset: the server would forget the layout when its last
                # client leaves.
                argv = ["/usr/lib/xorg/Xorg", f":{n}", "-config", os.path.join(self.xorg_dir, "xorg.conf"),
                        "-logfile", os.path.join(self.xorg_dir, "xorg.log"), "-nolisten", "tcp", "-noreset",
                        "-keeptty", "-novtswitch"]
            else:
                argv = ["Xvfb", f":{n}", "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp"]
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline and proc.poll() is None:
                if subprocess.run(["xdpyinfo", "-display", f":{n}"], capture_output=True).returncode == 0:
                    self.server, self.display = proc, f":{n}"
                    break
                time.sleep(0.05)
            if self.server:
                break
            proc.kill()
            proc.wait()
        if not self.server:
            raise RuntimeError("no free X display")
        self.env["DISPLAY"] = self.display
        if self.xorg_dir:
            self.lay_out_monitors()

    def lay_out_monitors(self):
        """Each monitor at its mode, left to right, the first the primary;
        returns once the server says so. Only a full query makes the server
        probe its outputs again, and only then does an output just given a
        mode count as connected in the screen resources Wine reads."""
        x, expected, argv = 0, [], ["xrandr"]
        for i, (w, h) in enumerate(self.screens):
            name = f"DUMMY{i}"
            if i > 0:
                self.x(["xrandr", "--addmode", name, f"{w}x{h}"], check=False)  # there already after the first
            argv += ["--output", name, "--mode", f"{w}x{h}", "--pos", f"{x}x0"] + (["--primary"] if i == 0 else [])
            expected.append(f"{name} connected {'primary ' if i == 0 else ''}{w}x{h}+{x}+0")
            x += w
        self.x(argv)
        wait_for(lambda: all(line in self.x(["xrandr", "--query"]) for line in expected), 10,
                 f"the display did not take its layout: {expected}")

    def set_work_areas(self, areas):
        """Sets each monitor's work area, (left, top, width, height) in
        desktop coordinates, where Wine reads them (a root window property,
        as a desktop's panels set it). Wine reads it again when its display
        settings change."""
        values = ", ".join(str(v) for area in areas for v in area)
        self.x(["xprop", "-root", "-f", "_GTK_WORKAREAS_D0", "32c", "-set", "_GTK_WORKAREAS_D0", values])

    def paint_background(self):
        """Paints the desktop in the known colour, so that tests can tell drawn
        from transparent pixels. Wine clears the root window when its desktop
        starts, so call this once the program's window is up."""
        width, height = sum(w for w, _ in self.screens), max(h for _, h in self.screens)
        with tempfile.TemporaryDirectory() as tmp:
            bg = os.path.join(tmp, "bg.png")
            subprocess.run(["convert", "-size", f"{width}x{height}", f"xc:{self.background}", bg], check=True)
            self.x(["display", "-window", "root", bg], check=False)

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
            # Wine's services (services.exe and the programs it starts run in
            # sessions of their own) can outlive their killed wineserver,
            # blocked for good: end whatever this desktop started.
            for pid in wine_processes(self.env["WINEPREFIX"], self.display):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.server:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None
        if self.xorg_dir:
            shutil.rmtree(self.xorg_dir, ignore_errors=True)
            self.xorg_dir = None
        if self.scratch:
            subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None

    # --- processes
    def run(self, exe, args=(), cwd=None, env=None, output=None):
        """Starts a Windows program; returns the Popen (stdout/stderr piped,
        or both written to the open file `output`: a program that it starts
        and that outlives it keeps them open, as Wine hands on the standard
        error stream to every program, so a pipe would not end with it)."""
        full_env = dict(self.env)
        full_env.update(env or {})
        proc = subprocess.Popen(["wine", exe, *args], cwd=cwd or os.path.dirname(exe), env=full_env,
                                stdout=output or subprocess.PIPE,
                                stderr=subprocess.STDOUT if output else subprocess.PIPE)
        self.procs.append(proc)
        return proc

    @staticmethod
    def last_words(proc):
        """What an ended program wrote, for the failure's message: what came
        within 5 s when a program it started still holds the pipes, nothing
        when they were not pipes."""
        try:
            out, err = proc.communicate(timeout=5)
        except subprocess.TimeoutExpired as partial:
            out, err = partial.output, partial.stderr
        except ValueError:
            return ""
        return b"".join(part or b"" for part in (out, err)).decode("utf-8", "replace").strip()[-2000:]

    @staticmethod
    def finish(proc, timeout=60):
        """Waits for a program; returns (status, stdout, stderr) with CRs removed."""
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode("utf-8", "replace").replace("\r", ""), \
            err.decode("utf-8", "replace").replace("\r", "")

    # --- X
    def x(self, argv, check=True):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        r = subprocess.run(argv, env=env, capture_output=True)
        if check and r.returncode != 0:
            raise RuntimeError(f"{argv} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def find_window(self, name, timeout=30, proc=None):
        """The id of the visible window whose title is exactly `name`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.x(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], check=False).split()
            if out:
                return out[0]
            if proc is not None and proc.poll() is not None:
                raise RuntimeError(f"program ended with {proc.returncode} before showing {name!r}: "
                                   f"{self.last_words(proc)!r}")
            time.sleep(0.1)
        raise TimeoutError(f"no window named {name!r}")

    def geometry(self, wid):
        """(x, y, width, height) of a window."""
        values = {}
        for line in self.x(["xdotool", "getwindowgeometry", "--shell", wid]).splitlines():
            k, _, v = line.partition("=")
            values[k] = int(v) if v.lstrip("-").isdigit() else v
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def wait_geometry(self, wid, predicate, timeout=10):
        deadline = time.time() + timeout
        g = self.geometry(wid)
        while not predicate(g) and time.time() < deadline:
            time.sleep(0.05)
            g = self.geometry(wid)
        return g

    def windows_variable(self, name):
        """An environment variable as Windows programs in the prefix see it."""
        return subprocess.run(["wine", "cmd", "/c", f"echo %{name}%"], env=self.env, capture_output=True,
                              check=True).stdout.decode("utf-8", "replace").strip()

    def unix_path(self, windows_path):
        return subprocess.run(["winepath", "-u", windows_path], env=self.env, capture_output=True,
                              check=True).stdout.decode().strip().rstrip("/")

    def player_data_folder(self):
        """The player's %APPDATA%\\Nimbet in the prefix, as a Unix path, emptied."""
        folder = os.path.join(self.unix_path(self.windows_variable("APPDATA")), "Nimbet")
        shutil.rmtree(folder, ignore_errors=True)
        return folder

    def registry_values(self, key):
        """The values of a registry key as {name: data} ("" for the default
        value), or None when the key does not exist."""
        r = subprocess.run(["wine", "reg", "query", key], env=self.env, capture_output=True)
        if r.returncode != 0:
            return None
        # reg writes to a pipe in the code page of Windows: GBK on a Chinese one.
        try:
            text = r.stdout.decode("utf-8")
        except UnicodeDecodeError:
            text = r.stdout.decode("gbk", "replace")
        values = {}
        for line in text.replace("\r", "").splitlines():
            m = re.match(r"^    (.*?)    (REG_\w+)(?:    (.*))?$", line)
            if m:
                # reg names the default value in the language of Windows.
                values["" if m[1] in ("(Default)", "(默认)") else m[1]] = m[3] or ""
        return values

    def screenshot(self, save_as=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, check=True,
                             capture_output=True).stdout
        if save_as:
            os.makedirs(os.path.dirname(os.path.abspath(save_as)), exist_ok=True)
            subprocess.run(["convert", "ppm:-", save_as], input=raw, check=True)
        return Image.from_ppm(raw)

    def mouse_move(self, x, y):
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y)])

    def click(self, x, y, button=1):
        self.mouse_move(x, y)
        self.x(["xdotool", "click", str(button)])

    def click_in(self, wid, dx, dy, button=1):
        """Clicks at (dx, dy) inside the window where it is now. Two things
        make a click on the pet miss, and both look like a menu that does not
        open: fully transparent pixels let clicks through to the desktop under
        Wine, and a pet that is not in quiet mode walks off on its own. Aim at
        a pixel that is opaque in every pose (opaque_point), at the window's
        current place. Popup menus driven by keys (key on find_popup_menu's
        window) open and close reliably when the click lands."""
        x, y, _, _ = self.geometry(wid)
        self.click(x + dx, y + dy, button=button)

    def key(self, wid, *keys):
        """Presses keys in a window (keyboard focus follows the pointer on
        this display, so the window is focused explicitly)."""
        self.x(["xdotool", "windowfocus", "--sync", wid, "key", "--delay", "80", *keys])

    def type_text(self, wid, text):
        """Types text into a window, focused explicitly as key() does."""
        self.x(["xdotool", "windowfocus", "--sync", wid, "type", "--delay", "60", text])

    def find_popup_menu(self, timeout=10):
        """The id of the open popup menu: a visible, unnamed override-redirect
        window smaller than the screen."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for wid in self.x(["xdotool", "search", "--onlyvisible", "--name", "^$"], check=False).split():
                try:
                    _, _, w, h = self.geometry(wid)
                except RuntimeError:
                    continue  # closed meanwhile
                if 0 < w < self.width and 0 < h < self.height:
                    return wid
            time.sleep(0.1)
        raise TimeoutError("no popup menu")

    def wait_gone(self, wid, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if wid not in self.x(["xdotool", "search", "--onlyvisible", "--name", "^$"], check=False).split():
                return
            time.sleep(0.1)
        raise TimeoutError(f"window {wid} still shown")

    def drag(self, x0, y0, x1, y1, steps=10):
        self.mouse_move(x0, y0)
        self.x(["xdotool", "mousedown", "1"])
        for i in range(1, steps + 1):
            self.mouse_move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.02)
        time.sleep(0.2)  # rest at the end, as a hand does, so the last move lands before the release
        self.x(["xdotool", "mouseup", "1"])


class DevService:
    """nimbet-devservice on a free loopback port, serving the pets of
    `pets` (each sub-folder a pet) or the sample pet; its request log goes
    to `log_path` when given."""

    def __init__(self, work, pets=None, log_path=None):
        ready = os.path.join(work, "devservice-ready")
        argv = [tool_path("NIMBET_DEVSERVICE"), "--port", "0", "--ready-file", ready]
        argv += ["--pets", pets] if pets else ["--sample"]
        self.log = open(log_path, "wb") if log_path else None
        if not self.log:
            argv.append("--quiet")
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=self.log or subprocess.DEVNULL)
        deadline = time.time() + 20
        while not (os.path.exists(ready) and os.path.getsize(ready) > 0) and time.time() < deadline:
            time.sleep(0.05)
        with open(ready) as f:
            self.base = f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        if self.log:
            self.log.close()

    def add_rule(self, rule):
        """Queues a misbehaviour rule (see tools/devservice/README.md)."""
        self.control("rules", rule)

    def add_device(self):
        """A registered credential: {"id": ..., "secret": ...}."""
        return self.control("devices", {})

    def control(self, what, body):
        request = urllib.request.Request(self.base + "/__control/" + what, data=json.dumps(body).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def issue_code(self):
        request = urllib.request.Request(self.base + "/__control/pair-codes", data=b"{}", method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)["code"]


class AccountTestCase(unittest.TestCase):
    """A test of the player against the local account service: a copy of
    nimbet.exe alone in a scratch folder (player mode), the service (started
    with start_service), and the player's data folder (set by the test once
    it knows it) removed afterwards."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nimbet-account-")
        self.exe = os.path.join(self.work, "nimbet.exe")
        shutil.copy(tool_path("NIMBET_EXE"), self.exe)
        self.service = None
        self.data = None

    def start_service(self, **options):
        self.service = DevService(self.work, **options)

    def tearDown(self):
        if self.service:
            self.service.stop()
        shutil.rmtree(self.work, ignore_errors=True)
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)


def folder_snapshot(folder):
    """{relative path: bytes} of every file under folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def frame_dump(folder, scale, actions):
    """Every frame of the actions as the player builds them (nimbet-framedump):
    {(action, index): (width, height, bgra bytes)}."""
    raw = subprocess.run([tool_path("NIMBET_FRAMEDUMP"), folder, str(scale), *actions],
                         check=True, capture_output=True).stdout
    frames, pos = {}, 0
    while pos < len(raw):
        end = raw.index(b"\n", pos)
        action, index, w, h = raw[pos:end].decode().split()
        w, h = int(w), int(h)
        frames[(action, int(index))] = (w, h, raw[end + 1:end + 1 + w * h * 4])
        pos = end + 1 + w * h * 4
    return frames


def frame_mismatches(shot, left, top, frame, background):
    """Pixels of a frame drawn at (left, top) that the screenshot does not
    show: opaque pixels must show exactly, fully transparent ones the desktop
    (partly transparent edges are not compared: Wine does not blend them)."""
    w, h, bgra = frame
    bad = 0
    for y in range(h):
        for x in range(w):
            b, g, r, a = bgra[4 * (y * w + x):4 * (y * w + x) + 4]
            seen = shot.pixel(left + x, top + y)
            if a == 255 and seen != (r, g, b):
                bad += 1
            elif a == 0 and seen != background:
                bad += 1
    return bad


def opaque_point(frames):
    """A point (x, y) inside the frame that is opaque in every given frame,
    as near the centre as possible: clicks there reach the pet window."""
    w, h, _ = next(iter(frames.values()))
    best = None
    for y in range(h):
        for x in range(w):
            if all(f[2][4 * (y * w + x) + 3] == 255 for f in frames.values()):
                d = (x - w // 2) ** 2 + (y - h // 2) ** 2
                if best is None or d < best[0]:
                    best = (d, x, y)
    if best is None:
        raise RuntimeError("no pixel is opaque in every frame")
    return best[1], best[2]


def wait_for(predicate, timeout, what):
    """Waits until `predicate()` holds; fails the test naming `what` when
    it does not within `timeout` seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(what)


def corner(side, width=1280, height=800):
    """The geometry of a square pet of that side where it starts on a
    width x height display: 28/24 px inside the work area's corner."""
    return (width - side - 28, height - side - 24, side, side)


def pet_folder(samplepet_tool=None, exe=None):
    """A fresh folder holding the sample pet and a copy of nimbet.exe."""
    folder = tempfile.mkdtemp(prefix="nimbet-e2e-")
    subprocess.run([samplepet_tool or tool_path("NIMBET_SAMPLEPET"), folder], check=True)
    shutil.copy(exe or tool_path("NIMBET_EXE"), os.path.join(folder, "nimbet.exe"))
    return folder
