"""What a release ships. The installer and the uninstaller, silent, in a
scratch Wine prefix: what an installation leaves (the program, the
Start-menu shortcut, the Run value, the uninstall entry), that the installed
program plays in player mode, that the uninstaller closes it and takes away
everything of this installation while the user's %APPDATA%\\Nimbet stays,
that a silent install starts no player when none was running, and that
installing over an older version keeps the user's data and starts again the
player it had to close. That the
uninstaller leaves what another installation has taken over, gives up on a
player that does not respond, and removes the user's data, when asked to,
without following a link out of it. The portable zip: unpacked, its
nimbet.exe plays the sample pet beside it."""

import filecmp
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

import harness

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nimbet"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
LINK_KEY = r"HKCU\Software\Classes\nimlink\shell\open\command"
PACK_TYPE_KEY = r"HKCU\Software\Classes\Nimbet.petpack\shell\open\command"


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.version = harness.tool_path("NIMBET_VERSION")
        self.installer = harness.tool_path("NIMBET_INSTALLER")

    def paths(self, desk):
        """The installation's folder (Windows path) and its files, the
        shortcut and the user's data folder (Unix paths)."""
        install = desk.windows_variable("LOCALAPPDATA") + r"\Programs\Nimbet"
        folder = desk.unix_path(install)
        programs = desk.unix_path(desk.windows_variable("APPDATA")) + "/Microsoft/Windows/Start Menu/Programs"
        return {
            "install": install,
            "exe": os.path.join(folder, "nimbet.exe"),
            "uninstaller": os.path.join(folder, "uninstall.exe"),
            "folder": folder,
            "shortcut": os.path.join(programs, "Nimbet.lnk"),
            "data": desk.player_data_folder(),
        }

    def install(self, desk, installer):
        # Into a file: a player the installer starts again would hold a pipe
        # open until it ends.
        with tempfile.TemporaryFile() as output:
            status = desk.run(installer, ["/S"], output=output).wait(timeout=120)
            output.seek(0)
            self.assertEqual(status, 0, "silent install failed: " + output.read().decode("utf-8", "replace"))

    def uninstall(self, desk, p):
        # The uninstaller runs a copy of itself from the temporary folder
        # (so that it can delete itself) and returns at once: wait for the
        # entry to go.
        status, out, err = desk.finish(desk.run(p["uninstaller"], ["/S"]), timeout=60)
        self.assertEqual(status, 0, f"silent uninstall failed: {out}{err}")
        deadline = time.time() + 60
        while desk.registry_values(UNINSTALL_KEY) is not None or os.path.exists(p["uninstaller"]):
            self.assertLess(time.time(), deadline, "the uninstaller did not finish")
            time.sleep(0.5)

    def uninstall_in_place(self, desk, install):
        """Runs the installation's uninstaller silently where it is (`_?=`),
        so that its end is the end of the uninstall; gives its exit status.
        Run so, the uninstaller leaves itself and the folder behind."""
        status, out, err = desk.finish(
            desk.run(desk.unix_path(install + r"\uninstall.exe"), ["/S", "_?=" + install]), timeout=60)
        return status

    def answer_yes_to_removing_the_data(self, desk, p):
        """Starts the uninstaller, confirms, and answers 是(Y) to the question
        about the user's data; returns once the question has gone."""
        desk.run(p["uninstaller"])
        # The confirmation page, then the question, whose default keeps
        # the data.
        # (The stock caption ends in a space: the title is matched by its start.)
        deadline = time.time() + 30
        while not (windows := uninstaller_windows(desk)):
            self.assertLess(time.time(), deadline, "no uninstaller")
            time.sleep(0.2)
        desk.key(windows[0], "Return")
        while not (boxes := uninstaller_boxes(desk)):
            self.assertLess(time.time(), deadline, "no question about the user's data")
            time.sleep(0.2)
        self.assertTrue(os.path.isdir(p["data"]), "removed before the answer")
        desk.key(boxes[0], "y")
        while boxes[0] in uninstaller_windows(desk):
            self.assertLess(time.time(), deadline, "the question stayed")
            time.sleep(0.2)

    def start_player(self, desk, p):
        """Puts a pet into the user's library and starts the installed
        program; returns its process, its window and what the user's data
        folder then holds."""
        pet = os.path.join(p["data"], "pets", "p-a")
        subprocess.run([harness.tool_path("NIMBET_SAMPLEPET"), pet, "--size", "120"], check=True)
        with open(os.path.join(p["data"], "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"activePetId": "p-a", "quietMode": True}, f)
        proc = desk.run(p["exe"])
        window = desk.find_window("Nimbet", timeout=60, proc=proc)
        return proc, window, harness.folder_snapshot(p["data"])

    def test_silent_install_plays_in_player_mode_and_silent_uninstall_keeps_the_users_data(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            # No player was running, so none is started.
            self.assertEqual(installed_players(desk, p), [])

            self.assertTrue(filecmp.cmp(p["exe"], harness.tool_path("NIMBET_EXE"), shallow=False))
            self.assertTrue(os.path.isfile(p["uninstaller"]))
            self.assertTrue(os.path.isfile(p["shortcut"]))
            exe = p["install"] + r"\nimbet.exe"
            self.assertEqual(desk.registry_values(RUN_KEY).get("Nimbet"), f'"{exe}"')
            entry = desk.registry_values(UNINSTALL_KEY)
            uninstaller = p["install"] + r"\uninstall.exe"
            self.assertEqual(entry["DisplayName"], "Nimbet")
            self.assertEqual(entry["DisplayVersion"], self.version)
            self.assertEqual(entry["Publisher"], "Nimbet")
            self.assertEqual(entry["DisplayIcon"], exe + ",0")
            self.assertEqual(entry["InstallLocation"], p["install"])
            self.assertEqual(entry["UninstallString"], f'"{uninstaller}"')
            self.assertEqual(entry["QuietUninstallString"], f'"{uninstaller}" /S')
            # KiB, at least the program's own size.
            self.assertGreaterEqual(int(entry["EstimatedSize"], 16), os.path.getsize(p["exe"]) // 1024)

            # Player mode: the library's pet plays, and the player registers
            # its link scheme and file type for the installed exe.
            proc, window, data = self.start_player(desk, p)
            self.assertEqual(desk.geometry(window)[2:], (102, 102))
            self.assertEqual(desk.registry_values(LINK_KEY)[""], f'"{exe}" "%1"')
            self.assertEqual(desk.registry_values(PACK_TYPE_KEY)[""], f'"{exe}" "%1"')

            # Uninstalling closes the running player first.
            self.uninstall(desk, p)
            self.assertEqual(proc.wait(timeout=10), 0)
            for path in ("exe", "uninstaller", "folder", "shortcut"):
                self.assertFalse(os.path.exists(p[path]), path)
            self.assertNotIn("Nimbet", desk.registry_values(RUN_KEY) or {})
            self.assertIsNone(desk.registry_values(LINK_KEY))
            self.assertIsNone(desk.registry_values(PACK_TYPE_KEY))
            self.assertNotIn("Nimbet.petpack",
                             desk.registry_values(r"HKCU\Software\Classes\.petpack\OpenWithProgids") or {})
            self.assertEqual(harness.folder_snapshot(p["data"]), data)

    def test_the_uninstaller_asks_before_it_removes_the_users_data(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            os.makedirs(os.path.join(p["data"], "pets"))
            self.answer_yes_to_removing_the_data(desk, p)
            deadline = time.time() + 30
            while os.path.exists(p["data"]) or desk.registry_values(UNINSTALL_KEY) is not None:
                self.assertLess(time.time(), deadline, "the data or the entry stayed")
                time.sleep(0.5)
            self.assertFalse(os.path.exists(p["folder"]))

    def test_removing_the_users_data_never_follows_a_link_out_of_it(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            # A pet folder made by hand holds a link to a folder of the user's
            # elsewhere (Wine shows a Unix symbolic link to a folder as a
            # reparse point, as Windows shows a junction or a symbolic link).
            outside = os.path.join(desk.unix_path("C:\\"), "Users own")
            os.makedirs(outside)
            with open(os.path.join(outside, "keep.txt"), "w") as f:
                f.write("the user's own file")
            pet = os.path.join(p["data"], "pets", "p-a")
            os.makedirs(os.path.join(pet, "frames"))
            for name in ("manifest.json", os.path.join("frames", "idle_00.png")):
                with open(os.path.join(pet, name), "w") as f:
                    f.write("x")
            with open(os.path.join(p["data"], "settings.json"), "w") as f:
                f.write("{}")
            link = os.path.join(pet, "linked")
            os.symlink(outside, link)

            self.answer_yes_to_removing_the_data(desk, p)
            # On Windows the link goes with the rest. Wine cannot remove a
            # link to a folder through Win32 (it calls it a folder that is
            # not empty), so there the link stays, and the uninstaller says
            # that not everything could be removed.
            deadline = time.time() + 30
            while os.path.exists(p["data"]) or desk.registry_values(UNINSTALL_KEY) is not None:
                if boxes := uninstaller_boxes(desk):
                    self.assertEqual(sorted(snapshot_paths(p["data"])),
                                     ["pets", "pets/p-a", "pets/p-a/linked"])
                    self.assertTrue(os.path.islink(link))
                    desk.key(boxes[0], "Return")
                    break
                self.assertLess(time.time(), deadline, "the data or the entry stayed, and nothing was said")
                time.sleep(0.2)
            with open(os.path.join(outside, "keep.txt")) as f:
                self.assertEqual(f.read(), "the user's own file")
            self.assertEqual(os.listdir(outside), ["keep.txt"])

    def test_an_uninstall_leaves_what_another_installation_has_taken_over(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            # A second installation elsewhere takes over the shortcut and the
            # uninstall entry (there is one of each).
            other = r"C:\Other\Nimbet"
            status, out, err = desk.finish(desk.run(self.installer, ["/S", "/D=" + other]), timeout=120)
            self.assertEqual(status, 0, out + err)
            entry = desk.registry_values(UNINSTALL_KEY)
            self.assertEqual(entry["InstallLocation"], other)

            self.assertEqual(self.uninstall_in_place(desk, p["install"]), 0)
            self.assertFalse(os.path.exists(p["exe"]))
            self.assertEqual(desk.registry_values(UNINSTALL_KEY), entry)
            self.assertTrue(os.path.isfile(p["shortcut"]))
            self.assertEqual(desk.registry_values(RUN_KEY).get("Nimbet"), f'"{other}\\nimbet.exe"')

            # Uninstalling that installation takes them away.
            self.assertEqual(self.uninstall_in_place(desk, other), 0)
            self.assertIsNone(desk.registry_values(UNINSTALL_KEY))
            self.assertFalse(os.path.exists(p["shortcut"]))
            self.assertNotIn("Nimbet", desk.registry_values(RUN_KEY) or {})

    def test_a_player_that_does_not_close_its_dialog_fails_a_silent_uninstall(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            # A first run's pair-code dialog, then the player stops responding.
            player = desk.run(p["exe"], env={"NIMBET_API_BASE": "http://127.0.0.1:9"})
            desk.key(desk.find_window("还没有宠物入住", proc=player), "Return")
            desk.find_window("连接账号", proc=player)
            os.kill(player.pid, signal.SIGSTOP)
            try:
                status = self.uninstall_in_place(desk, p["install"])
            finally:
                os.kill(player.pid, signal.SIGCONT)

            # The uninstaller gives up instead of waiting for good, and
            # leaves the installation as it was.
            self.assertNotEqual(status, 0)
            self.assertIsNone(player.poll())
            self.assertTrue(os.path.isfile(p["exe"]))
            self.assertIsNotNone(desk.registry_values(UNINSTALL_KEY))

    def test_installing_over_an_older_version_keeps_the_users_data(self):
        with tempfile.TemporaryDirectory() as tmp, harness.WineDesktop(scratch_prefix=True) as desk:
            older = os.path.join(tmp, "Nimbet-1.0.0-setup.exe")
            subprocess.run([harness.tool_path("NIMBET_BUILD_INSTALLER"), "1.0.0", harness.tool_path("NIMBET_EXE"),
                            older], check=True, capture_output=True)
            p = self.paths(desk)
            self.install(desk, older)
            self.assertEqual(desk.registry_values(UNINSTALL_KEY)["DisplayVersion"], "1.0.0")
            proc, _, data = self.start_player(desk, p)

            # The running player of the older version is closed, replaced and
            # its data kept; the silent update starts the new one, which plays
            # the same pet.
            self.install(desk, self.installer)
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(desk.registry_values(UNINSTALL_KEY)["DisplayVersion"], self.version)
            self.assertTrue(filecmp.cmp(p["exe"], harness.tool_path("NIMBET_EXE"), shallow=False))
            window = desk.find_window("Nimbet", timeout=60)
            self.assertEqual(installed_players(desk, p), [int(desk.x(["xdotool", "getwindowpid", window]))])
            self.assertEqual(desk.geometry(window)[2:], (102, 102))
            self.assertEqual(harness.folder_snapshot(p["data"]), data)

            # A registration that opens another copy of Nimbet (a portable
            # one, say) is not this installation's to remove.
            other = r'"C:\Portable\Nimbet\nimbet.exe" "%1"'
            subprocess.run(["wine", "reg", "add", LINK_KEY, "/ve", "/d", other, "/f"], env=desk.env, check=True,
                           capture_output=True)
            self.uninstall(desk, p)
            self.assertEqual(desk.registry_values(LINK_KEY)[""], other)
            self.assertEqual(harness.folder_snapshot(p["data"]), data)


class PortableTest(unittest.TestCase):
    def test_the_unpacked_zip_plays_the_sample_pet_in_folder_mode(self):
        with tempfile.TemporaryDirectory() as tmp, harness.WineDesktop() as desk:
            version = harness.tool_path("NIMBET_VERSION")
            archive = os.path.join(tmp, "portable.zip")
            subprocess.run([harness.tool_path("NIMBET_MAKE_PORTABLE"), version, harness.tool_path("NIMBET_EXE"),
                            harness.tool_path("NIMBET_PACK_EXE"), harness.tool_path("NIMBET_SAMPLEPET"), "0",
                            archive], check=True)
            with zipfile.ZipFile(archive) as z:
                names = z.namelist()
                z.extractall(tmp)
            top = f"Nimbet-{version}/"
            self.assertTrue(all(n.startswith(top) for n in names), names)
            for name in ("nimbet.exe", "nimbet-pack.exe", "manifest.json", "README.txt", "README.en.txt",
                         "frames/idle_00.png"):
                self.assertIn(top + name, names)
            folder = os.path.join(tmp, top)
            with open(os.path.join(folder, "README.txt"), "rb") as f:
                guide = f.read()
            self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
            self.assertIn(f"Nimbet 便携版 {version}\r\n".encode(), guide)
            with open(os.path.join(folder, "README.en.txt"), "rb") as f:
                guide = f.read()
            self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
            self.assertIn(f"Nimbet portable {version}\r\n".encode(), guide)

            status, out, err = desk.finish(desk.run(os.path.join(folder, "nimbet-pack.exe"), ["validate", "."]))
            self.assertEqual(status, 0, out + err)
            proc = desk.run(os.path.join(folder, "nimbet.exe"))
            window = desk.find_window("桌宠", proc=proc)
            self.assertEqual(desk.geometry(window)[2:], (136, 136))


def installed_players(desk, p):
    """The (Linux) ids of the processes of desk's prefix that run the
    installation's nimbet.exe. Wine names such a process by its program: by
    the Windows path when a Windows program started it, else by the Unix
    path it was started with."""
    windows_name = (p["install"] + r"\nimbet.exe").lower()
    unix_name = os.path.realpath(p["exe"])
    prefix = ("WINEPREFIX=" + desk.env["WINEPREFIX"]).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                name = f.read().split(b"\0")[0].decode("utf-8", "replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue  # ended meanwhile
        if prefix in environment and (name.lower() == windows_name or os.path.realpath(name) == unix_name):
            found.append(int(pid))
    return found


def uninstaller_windows(desk):
    return desk.x(["xdotool", "search", "--onlyvisible", "--name", "^Nimbet 卸载"], check=False).split()


def uninstaller_boxes(desk):
    """The uninstaller's message boxes (smaller than its pages)."""
    return [w for w in uninstaller_windows(desk) if desk.geometry(w)[3] < 300]


def snapshot_paths(folder):
    """Every path below folder, relative, with "/"."""
    paths = []
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            paths.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return paths


if __name__ == "__main__":
    unittest.main()
