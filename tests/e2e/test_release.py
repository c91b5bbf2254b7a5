"""What a release ships. The installer and the uninstaller, silent, in a
scratch Wine prefix: what an installation leaves (the program, the
Start-menu shortcut, the Run value, the uninstall entry), that the installed
program plays in player mode, that the uninstaller closes it and takes away
everything of this installation while the user's %APPDATA%\\Nimbet stays,
and that installing over an older version keeps the user's data. The
portable zip: unpacked, its nimbet.exe plays the sample pet beside it."""

import filecmp
import json
import os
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
        status, out, err = desk.finish(desk.run(installer, ["/S"]), timeout=120)
        self.assertEqual(status, 0, f"silent install failed: {out}{err}")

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
        return proc, window, snapshot(p["data"])

    def test_silent_install_plays_in_player_mode_and_silent_uninstall_keeps_the_users_data(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)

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
            self.assertEqual(snapshot(p["data"]), data)

    def test_the_uninstaller_asks_before_it_removes_the_users_data(self):
        with harness.WineDesktop(scratch_prefix=True) as desk:
            p = self.paths(desk)
            self.install(desk, self.installer)
            os.makedirs(os.path.join(p["data"], "pets"))
            desk.run(p["uninstaller"])
            # The confirmation page, then the question, whose default keeps
            # the data; the user answers 是(Y).
            # (The stock caption ends in a space: the title is matched by its start.)
            deadline = time.time() + 30
            while not (windows := uninstaller_windows(desk)):
                self.assertLess(time.time(), deadline, "no uninstaller")
                time.sleep(0.2)
            desk.key(windows[0], "Return")
            while not (boxes := [w for w in uninstaller_windows(desk) if desk.geometry(w)[3] < 300]):
                self.assertLess(time.time(), deadline, "no question about the user's data")
                time.sleep(0.2)
            self.assertTrue(os.path.isdir(p["data"]), "removed before the answer")
            desk.key(boxes[0], "y")
            deadline = time.time() + 30
            while os.path.exists(p["data"]) or desk.registry_values(UNINSTALL_KEY) is not None:
                self.assertLess(time.time(), deadline, "the data or the entry stayed")
                time.sleep(0.5)
            self.assertFalse(os.path.exists(p["folder"]))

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
            # its data kept.
            self.install(desk, self.installer)
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(desk.registry_values(UNINSTALL_KEY)["DisplayVersion"], self.version)
            self.assertTrue(filecmp.cmp(p["exe"], harness.tool_path("NIMBET_EXE"), shallow=False))
            self.assertEqual(snapshot(p["data"]), data)

            # A registration that opens another copy of Nimbet (a portable
            # one, say) is not this installation's to remove.
            other = r'"C:\Portable\Nimbet\nimbet.exe" "%1"'
            subprocess.run(["wine", "reg", "add", LINK_KEY, "/ve", "/d", other, "/f"], env=desk.env, check=True,
                           capture_output=True)
            self.uninstall(desk, p)
            self.assertEqual(desk.registry_values(LINK_KEY)[""], other)
            self.assertEqual(snapshot(p["data"]), data)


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
            for name in ("nimbet.exe", "nimbet-pack.exe", "manifest.json", "README.txt", "frames/idle_00.png"):
                self.assertIn(top + name, names)
            folder = os.path.join(tmp, top)
            with open(os.path.join(folder, "README.txt"), "rb") as f:
                guide = f.read()
            self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
            self.assertIn(f"Nimbet 便携版 {version}\r\n".encode(), guide)

            status, out, err = desk.finish(desk.run(os.path.join(folder, "nimbet-pack.exe"), ["validate", "."]))
            self.assertEqual(status, 0, out + err)
            proc = desk.run(os.path.join(folder, "nimbet.exe"))
            window = desk.find_window("桌宠", proc=proc)
            self.assertEqual(desk.geometry(window)[2:], (136, 136))


def uninstaller_windows(desk):
    return desk.x(["xdotool", "search", "--onlyvisible", "--name", "^Nimbet 卸载"], check=False).split()


def snapshot(folder):
    """{relative path: bytes} of every file under folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


if __name__ == "__main__":
    unittest.main()
