#!/usr/bin/env python3
"""Writes a zip archive that depends only on the files' contents:

    make-zip.py OUT.zip FOLDER EPOCH

Every file and folder under FOLDER goes in under FOLDER's own name, in
sorted order, each dated EPOCH (seconds since 1970, UTC; the commit's time),
with fixed attributes and the same compression, so two runs over the same
files give the same bytes wherever and whenever they run.
"""

import os
import sys
import time
import zipfile

# MS-DOS attributes in the low byte: what Windows' own archiver writes.
DIRECTORY, ARCHIVE = 0x10, 0x20


def entries(folder):
    top = os.path.basename(os.path.normpath(folder))
    found = [(top + "/", None)]
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder)
        prefix = top + "/" if rel == "." else f"{top}/{rel.replace(os.sep, '/')}/"
        found += [(prefix + d + "/", None) for d in dirs]
        found += [(prefix + f, os.path.join(root, f)) for f in files]
    return sorted(found)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make-zip.py OUT.zip FOLDER EPOCH")
    out, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # The zip format cannot date anything before 1980.
    date = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, path in entries(folder):
            info = zipfile.ZipInfo(name, date_time=date)
            info.create_system = 0
            if path is None:
                info.external_attr = DIRECTORY
                z.writestr(info, b"")
            else:
                info.external_attr = ARCHIVE
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
