#!/usr/bin/python3
"""Converts generated ELG files with elgtool to PNG, BMP v5 and PAM and reads them back with
Pillow and ImageMagick, comparing every pixel, alpha included, with the reference decoding.

    elgtool_readers.py <elgtool> <make_reader_cases> <work folder>

Pillow has no PAM reader: PAM files are read by ImageMagick alone. PNG files of 24-bit images
are RGB: their alpha reads as 0xFF.

Without Pillow or ImageMagick the test is skipped (exit status 77), as real_readers.py is; with
ELG_REQUIRE_ALL=1 in the environment, as CI sets it, it fails instead. RASTIFY_RUN_WITH (say
"wine") runs both programs through that command: the cross builds' way.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from reader_checks import CONVERT, Checks, require_readers  # noqa: E402

require_readers("elgtool readers")

from PIL import Image  # noqa: E402

elgtool, make_cases, work = sys.argv[1:4]
run_with = os.environ.get("RASTIFY_RUN_WITH", "").split()
os.makedirs(work, exist_ok=True)
subprocess.run(run_with + [make_cases, work], check=True)
for fmt in ("png", "bmp5", "pam"):
    subprocess.run(run_with + [elgtool, "decode", "-q", "-f", "--to", fmt, "-o", f"{work}/{fmt}/",
                               work], check=True)
info = subprocess.run(run_with + [elgtool, "info", "--json", work], capture_output=True, check=True)
depth = {os.path.basename(o["path"])[:-4]: o["depth"]
         for o in map(json.loads, info.stdout.decode().splitlines())}

check = Checks("elgtool readers")


def magick(path):
    return subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"],
                          capture_output=True, check=True).stdout


for name in sorted(depth):
    base = os.path.join(work, name)
    width, height = map(int, open(base + ".size").read().split())
    bgra = open(base + ".bgra", "rb").read()
    rgba = bytes(b for i in range(0, len(bgra), 4)
                 for b in (bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]))
    rgb_opaque = bytes(b for i in range(0, len(rgba), 4) for b in (*rgba[i:i + 3], 0xFF))
    # What each file must read as: 24-bit PNG files are RGB, so alpha 0xFF throughout.
    want = {"png": rgba if depth[name] == 32 else rgb_opaque, "bmp5": rgba, "pam": rgba}
    if depth[name] == 24:
        want["pam"] = rgb_opaque
    for fmt, ext in (("png", "png"), ("bmp5", "bmp"), ("pam", "pam")):
        path = os.path.join(work, fmt, name + "." + ext)
        if fmt != "pam":
            with Image.open(path) as im:
                check(name, im.size == (width, height), f"Pillow {fmt} size {im.size}")
                check(name, im.convert("RGBA").tobytes() == want[fmt], f"Pillow {fmt} differs")
        check(name, magick(path) == want[fmt], f"ImageMagick {fmt} differs")

check.finish()
