#!/usr/bin/env python3
"""nimbet.exe imports at its start only the DLLs that showing a pet needs.

Every other DLL is delay-loaded (cmake/delay_load.cmake) and loads at its
first call: under Wine each DLL imported adds tens of milliseconds before
main. A new import of, say, the shell or COM would quietly add them back.

    windows_start_imports.py NIMBET_EXE
"""

import re
import subprocess
import sys

ALLOWED = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}


def main():
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", sys.argv[1]], check=True, capture_output=True,
                         text=True).stdout
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", out)}
    if not imported:
        print(f"{sys.argv[1]}: no import table found")
        return 1
    extra = sorted(imported - ALLOWED)
    if extra:
        print(f"{sys.argv[1]} loads at its start: {', '.join(extra)}; link them delay-loaded "
              "(NIMBET_DELAYED_DLLS in CMakeLists.txt)")
        return 1
    print(f"imported at start: {', '.join(sorted(imported))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
