"""The layer check catches includes that point the wrong way and lets the
right ones through."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-layers")


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckLayers(unittest.TestCase):
    def test_downward_and_same_folder_includes_pass(self):
        status, out = run_on({
            "shell/pet_window.cc": '#include "shell/pet_window.h"\n#include "behavior/walk.h"\n#include <vector>\n',
            "anim/playback.cc": '#include "pets/manifest.h"\n#include "base/error.h"\n',
            "platform/win32/desktop_win32.cc": "#include <windows.h>\n#include \"platform/win32/x.h\"\n",
            "main_win32.cc": '#include <windows.h>\n#include "platform/win32/desktop_win32.h"\n',
        })
        self.assertEqual((status, out), (0, ""))

    def test_wrong_way_includes_fail_with_their_place(self):
        cases = [
            ({"anim/playback.cc": '#include <map>\n#include "shell/pet_window.h"\n'},
             'src/anim/playback.cc:2: src/anim/ (layer 4) includes "shell/pet_window.h" (layer 7)'),
            ({"shell/pet_window.cc": '#include "player/player_mode.h"\n'},
             'src/shell/pet_window.cc:1: src/shell/ (layer 7) includes "player/player_mode.h" (layer 8)'),
            ({"link/pack_hash.cc": '#include "anim/playback.h"\n'},
             'src/link/pack_hash.cc:1: src/link/ (layer 4) includes "anim/playback.h" (layer 4)'),
            ({"base/files.cc": '#include "platform/fs.h"\n'},
             'src/base/files.cc:1: src/base/ (layer 0) includes "platform/fs.h" (layer 1)'),
            ({"shell/startup.cc": "#include <windows.h>\n"},
             "src/shell/startup.cc:1: <windows.h> outside src/platform/win32/"),
            ({"shell/startup.cc": '#include "platform/sim/sim_desktop.h"\n'},
             'src/shell/startup.cc:1: "platform/sim/sim_desktop.h" is included only inside src/platform/sim/'),
            ({"gadgets/x.cc": "\n"},
             "src/gadgets/x.cc: the folder src/gadgets/ is not in the layer table of scripts/check-layers"),
        ]
        for files, message in cases:
            with self.subTest(message):
                status, out = run_on(files)
                self.assertEqual(status, 1)
                self.assertEqual(out.strip(), message)


if __name__ == "__main__":
    unittest.main()
