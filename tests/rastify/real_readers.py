#!/usr/bin/python3
"""Converts generated ELG files and reads the BMP files back with ImageMagick and Pillow,
comparing every pixel with the reference decoding.

    real_readers.py <rastify> <make_reader_cases> <work folder>

RASTIFY_RUN_WITH (say "wine") runs both programs through that command: the cross builds' way.
Colour is compared always. Alpha is compared with ImageMagick, which honours the fourth byte of a
32-bit BI_RGB file once any of them is non-zero; Pillow reads such a file as RGB.

Without Pillow or ImageMagick the test is skipped (exit status 77), saying what is missing and
how to get it; with ELG_REQUIRE_ALL=1 in the environment, as CI sets it, it fails instead.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from reader_checks import CONVERT, Checks, require_readers  # noqa: E402

require_readers("real readers")

from PIL import Image  # noqa: E402

rastify, make_cases, work = sys.argv[1:4]
run_with = os.environ.get("RASTIFY_RUN_WITH", "").split()
os.makedirs(work, exist_ok=True)
subprocess.run(run_with + [make_cases, work], check=True)

check = Checks("real readers")


for name in sorted(f[:-4] for f in os.listdir(work) if f.endswith(".elg")):
    base = os.path.join(work, name)
    width, height = map(int, open(base + ".size").read().split())
    want = open(base + ".bgra", "rb").read()
    want_rgb = bytes(b for i in range(0, len(want), 4) for b in (want[i + 2], want[i + 1], want[i]))
    want_rgba = bytes(b for i in range(0, len(want), 4)
                      for b in (want[i + 2], want[i + 1], want[i], want[i + 3]))
    has_alpha = any(want[i + 3] for i in range(0, len(want), 4))

    result = subprocess.run(run_with + [rastify, base + ".elg", base + ".bmp"], capture_output=True)
    check(name, result.returncode == 0 and not result.stderr, f"rastify said {result}")

    with Image.open(base + ".bmp") as im:
        check(name, im.size == (width, height), f"Pillow size {im.size}")
        check(name, im.convert("RGB").tobytes() == want_rgb, "Pillow colour differs")

    magick = subprocess.run([CONVERT, base + ".bmp", "-depth", "8", "rgba:-"],
                            capture_output=True, check=True).stdout
    if has_alpha:
        check(name, magick == want_rgba, "ImageMagick colour or alpha differs")
    else:
        got_rgb = bytes(b for i in range(0, len(magick), 4) for b in magick[i:i + 3])
        check(name, got_rgb == want_rgb, "ImageMagick colour differs")

check.finish()
