#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/NAME/) and their
dictionaries (fuzz/dict/NAME.dict). The seeds are small, valid or nearly
valid inputs from which the fuzzer mutates; the corpus is committed, so this
only runs again when the seeds should change.

    fuzz/make_seeds.py SAMPLE_PET_FOLDER    # e.g. build/test/tests/fixtures/samplepet
"""

import hashlib
import io
import json
import os
import shutil
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"\n--\n"


def png(width, height, rgba=(200, 120, 40, 255), bit_depth=8, colour_type=6):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def manifest(frames=("f0.png",), extra=None, **animations):
    anims = {"idle": {"fps": 6, "loop": True, "frames": list(frames)}}
    anims.update(animations)
    m = {"schema_version": "desktop-pet/0.1", "name": "seed", "character_id": "seed-1", "animations": anims}
    if extra:
        m.update(extra)
    return json.dumps(m, ensure_ascii=False).encode()


def zip_bytes(entries, unix_modes=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if unix_modes and name in unix_modes:
                info.create_system = 3
                info.external_attr = unix_modes[name] << 16
            z.writestr(info, data)
    return buf.getvalue()


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def dictionary(target, tokens):
    os.makedirs(os.path.join(HERE, "dict"), exist_ok=True)
    with open(os.path.join(HERE, "dict", target + ".dict"), "w") as f:
        for t in tokens:
            escaped = "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02x" % ord(c) for c in t)
            f.write(f'"{escaped}"\n')


def main():
    sample = sys.argv[1]
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    sample_manifest = open(os.path.join(sample, "manifest.json"), "rb").read()
    sample_png = open(os.path.join(sample, "frames", "idle_00.png"), "rb").read()
    sample_webp = open(os.path.join(sample, "frames", "greet_01.webp"), "rb").read()

    # JSON
    write("json", "object", '{"a": 1, "B": [true, false, null], "c": {"d": "e\\u00e9\\n"}, "f": -1.5e3}')
    write("json", "nested", "[[[[[{}]]]]]")
    write("json", "overflow", '{"displayScale": 1e400, "x": -1e999, "y": 1e-400}')
    write("json", "bad-utf8", b'{"name": "a\xff\xfeb"}')
    write("json", "prefix", '{"pets": []} trailing')
    dictionary("json", ["{", "}", "[", "]", ":", ",", '"', "true", "false", "null", "\\u0000", "\\ud800", "1e400",
                        "-0", "0.5e-7"])

    # Manifests and schema versions
    write("manifest", "sample", sample_manifest)
    write("manifest", "gaze", manifest(extra={"gaze_tracking": {"action": "idle", "anchor": {"x": 0.5, "y": 0.6},
                                                                "dead_zone": 0.09, "direction_frames": {
                                                                    d: 0 for d in ["n", "ne", "e", "se", "s", "sw", "w", "nw"]}}}))
    for v in ["desktop-pet/0.1", " desktop-pet/0.12 ", "desktop-pet/1.0", "desktop-pet/00.7", "Desktop-Pet/0.1",
              "desktop-pet/99999999999999999999.1", ""]:
        write("manifest", "version-" + hashlib.sha1(v.encode()).hexdigest()[:8], v)
    dictionary("manifest", ["schema_version", "desktop-pet/", "animations", "frames", "fps", "loop",
                            "hold_last_frame", "gaze_tracking", "direction_frames", "dead_zone", "anchor",
                            "character_id", "idle", "walk", "null"])

    # Paths (optionally "BASE\n--\nPATH")
    for i, p in enumerate(["frames/idle 01.png", "../x", "a/../../x", "C:/x", "C:x", "\\\\server\\share\\x",
                           "\\\\?\\C:\\x", "a//b", "./a", "nul", "COM1:", "NUL:.txt", "x:nul", "COM\u00b9",
                           "a/../c:/b", ".\\C:", "frames\\idle.png", "a\tb"]):
        write("paths", f"path-{i:02d}", p)
    write("paths", "base-device", "\\\\.\\" + "\n--\n" + "/")
    write("paths", "base-empty", "\n--\n./v:")
    write("paths", "base-share", "\\\\server\\share\n--\na/..")
    dictionary("paths", ["..", "\\", "/", ":", "C:", "\\\\?\\", "\\\\.\\", "nul", "con", "COM1", "LPT9", "\u00b9",
                         ".", " ", "\x00"])

    # Settings
    write("settings", "full", '{"activePetId": "p1", "quietMode": true, "displayScale": 1.2}')
    write("settings", "overflow", '{"activePetId": "p1", "quietMode": true, "displayScale": 1e400}')
    write("settings", "types", '{"activePetId": 7, "QUIETMODE": "yes", "displayscale": -3}')
    write("settings", "bad-utf8", b'{"activePetId": "p\xff1"}')
    dictionary("settings", ["activePetId", "quietMode", "displayScale", "true", "false", "null", "1e400"])

    # Pair codes, links and server bases
    for i, t in enumerate(["ABCD-EFGH", " abcd efgh ", "nimlink://pair/ABCD-EFGH", "NIMLINK://PAIR/abcdefgh?x=1#y",
                           "<nimlink://pair/ABCD%2DEFGH>", '"ABCDEFGH"', "https://api.example:8443/path?q",
                           "http://127.0.0.1:8787", "http://[::1]:1", "http://[::ffff:127.0.0.1]", "http://evil.example",
                           "ftp://x", "ABCD\u3000EFGH"]):
        write("pair", f"input-{i:02d}", t)
    dictionary("pair", ["nimlink://", "pair/", "https://", "http://", "localhost", "127.0.0.1", "[::1]", "%2D", "-",
                        "\u3000", "@", "#", "?"])

    # Service answers
    files = {"manifest.json": b"{}", "frames/a.png": b"abc"}
    file_map = {p: hashlib.sha256(d).hexdigest() for p, d in files.items()}
    content = hashlib.sha256("".join(f"{p}\t{h}\n" for p, h in sorted(file_map.items())).encode()).hexdigest()
    index = {"petId": "pet-1", "name": "seed", "characterId": "seed-1", "contentHash": content,
             "files": [{"path": p, "size": len(files[p]), "sha256": h} for p, h in file_map.items()]}
    write("wire", "index", json.dumps(index))
    write("wire", "pets", json.dumps({"pets": [{"id": "pet-1", "name": "小团子", "updatedAt": 1, "sizeBytes": 2048}]}))
    write("wire", "collections", json.dumps({"collections": [{"id": "c1", "title": "t", "description": "d",
                                                              "updatedAt": 2, "items": [{"id": "pet-1", "name": "n",
                                                                                         "position": 0}]}]}))
    write("wire", "pair", json.dumps({"device": {"id": "dev-1", "secret": "s"}, "pets": []}))
    write("wire", "device", json.dumps({"id": "dev-1", "secret": "s3cr3t"}))
    write("wire", "null", "null")
    dictionary("wire", ["petId", "contentHash", "files", "path", "size", "sha256", "pets", "collections", "items",
                        "device", "secret", "manifest.json", "0" * 64])

    # Link state
    write("link_state", "state", json.dumps({"pairedServerBase": "https://api.example", "pets": [
        {"petId": "pet-1", "serverBase": "https://api.example", "localDirId": "p1", "contentHash": content,
         "files": file_map},
        {"petId": "pet-2", "serverBase": "http://127.0.0.1:8787", "localDirId": "p2", "contentHash": content,
         "files": file_map}]}, indent=2))
    write("link_state", "alias", json.dumps({"pets": [{"petId": "pet-3", "serverBase": "https://a.example",
                                                       "localDirId": "p1\u0000zz", "contentHash": content,
                                                       "files": file_map}]}))
    dictionary("link_state", ["pairedServerBase", "pets", "petId", "serverBase", "localDirId", "contentHash",
                              "files", "\\u0000", "..", "/"])

    # Images
    write("image", "png-rgba", png(3, 2))
    write("image", "png-grey", png(2, 2, rgba=(9,), colour_type=0))
    write("image", "png-bad-depth", png(2, 2, bit_depth=3))
    write("image", "sample-png", sample_png)
    write("image", "sample-webp", sample_webp)
    dictionary("image", ["\x89PNG\r\n\x1a\n", "IHDR", "IDAT", "IEND", "PLTE", "tRNS", "RIFF", "WEBP", "VP8 ", "VP8L",
                         "VP8X", "ALPH", "ANIM", "ANMF"])

    # Pet folders: manifest, then frames f0.png f1.png f2.webp f3.webp
    write("pet_folder", "two-frames", manifest(("f0.png", "f1.png")) + SEP + png(4, 4) + SEP + png(4, 4, (1, 2, 3, 128)))
    write("pet_folder", "walk-webp", manifest(("f0.png",), walk={"fps": 8, "loop": True, "frames": ["f2.webp"]})
          + SEP + png(6, 6) + SEP + png(6, 6) + SEP + sample_webp)
    write("pet_folder", "missing-frame", manifest(("f0.png", "f9.png")) + SEP + png(2, 2))
    dictionary("pet_folder", ["f0.png", "f1.png", "f2.webp", "f3.webp", "frames", "idle", "walk", "../", "\n--\n"])

    # Packs
    pet = [("manifest.json", manifest(("frames/a.png",))), ("frames/a.png", png(4, 4))]
    write("pack", "valid", zip_bytes(pet))
    write("pack", "update-of-installed", zip_bytes([("manifest.json", manifest(("a.png",), extra={
        "character_id": "c1"})), ("a.png", png(2, 2))]))
    write("pack", "colon", zip_bytes(pet + [("frames/a.png:stream", b"x")]))
    write("pack", "escape", zip_bytes(pet + [("../evil.txt", b"x")]))
    write("pack", "symlink", zip_bytes(pet + [("frames/link", b"/etc/passwd")], {"frames/link": 0o120777}))
    write("pack", "backslash-dup", zip_bytes(pet + [("frames\\a.png", b"x")]))
    dictionary("pack", ["PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "manifest.json", "frames/", "../", ":", "\\"])
    spool_seeds()
    credential_seeds()


def credential_seeds():
    """device.bin files: the old form in the clear, and foreign headers."""
    write("credential", "plain", b'plain1\n{"id":"dev-1","secret":"s3cr3t"}')
    write("credential", "plain-extra", b'plain1\n{"secret":"s","id":"d","more":[1,2]}')
    write("credential", "protected-garbage", b"dpapi1\n\x01\x00\x00\x00\xd0\x8c\x9d\xdf")
    dictionary("credential", ["plain1\n", "dpapi1\n", '"id"', '"secret"', "{", "}"])


def spool_seeds():
    """Spool files: quoted pair links and pet pack paths, one per line; and a
    bare pack path, which the target also classifies as it stands."""
    write("spool", "links", b'"nimlink://pair/ABCD-2345"\n"nimlink://pair/EFGH6789"\n')
    write("spool", "paths", '"C:\\\\Users\\\\u\\\\小团子.petpack"\n"/home/u/x.PETPACK"\n"nimlink://pair/ABCD2345"\n'.encode())
    write("spool", "path", b"/home/u/x.petpack")
    write("spool", "escapes", b'"a\\"b\\\\c\\a\\b\\f\\n\\r\\t\\v\\x01\\xff\\u00a0\\U0001f600\\101"\r\n')
    write("spool", "mixed", "ABCD2345\n\"配对\"\n\"unterminated\n\"last\"".encode())
    dictionary("spool", ['"', "\\", "\\x", "\\u", "\\U", "\\n", "\r\n", "nimlink://pair/", "\\377", ".petpack", "C:\\",
                         "\\\\"])


if __name__ == "__main__":
    main()
