#!/usr/bin/env python3
"""Makes the sample ELG files in this folder: python3 examples/make_examples.py

badge.elg: 64 x 64, 32-bit, short header: a shaded disc on a transparent ground.
stripes.elg: 96 x 48, 24-bit, long header of form 2 with one chunk: diagonal stripes.
A small greedy encoder: repeats, copies of the row above, and literal runs.
"""
import math
import os
import struct


def colour_stream(pixels, width):
    out, i, n = bytearray(), 0, len(pixels)

    def run_of(i, back):  # how many pixels from i equal the pixel `back` before each
        j = i
        while j < n and j - back >= 0 and pixels[j] == pixels[j - back] and j - i < 256:
            j += 1
        return j - i

    literal = []

    def flush():
        while literal:
            part, literal[:] = literal[:32], literal[32:]
            out.append(len(part) - 1)
            for p in part:
                out.extend(p)

    while i < n:
        same = 1
        while i + same < n and pixels[i + same] == pixels[i] and same < 33:
            same += 1
        above = run_of(i, width) if i >= width else 0
        if same >= 2 and same >= above:
            flush()
            out.append(0x40 | (same - 2))
            out.extend(pixels[i])
            i += same
        elif above >= 2 and width <= 4097:
            flush()
            d = width - 2
            out.extend((0x90 | (d >> 8), d & 0xFF, above - 1))
            i += above
        elif above == 1:
            flush()
            out.append(0xD0)  # the pixel directly above
            i += 1
        else:
            literal.append(pixels[i])
            i += 1
    flush()
    return bytes(out)  # the codes fill the plane: no terminator is read after them


def alpha_stream(alpha):
    out, i, n = bytearray(), 0, len(alpha)
    while i < n:
        same = 1
        while i + same < n and alpha[i + same] == alpha[i] and same < 34:
            same += 1
        if same >= 3:
            out.extend((0x40 | (same - 3), alpha[i]))
            i += same
        else:
            out.extend((0x00, alpha[i]))
            i += 1
    return bytes(out) + b"\xff"


def badge():
    w = h = 64
    pixels, alpha = [], []
    for y in range(h):
        for x in range(w):
            dx, dy = x - 31.5, y - 31.5
            r = math.hypot(dx, dy)
            cover = max(0.0, min(1.0, 30.5 - r))
            shade = max(0.0, 1.0 - r / 40.0)
            blue, green, red = int(60 + 140 * shade), int(30 + 90 * shade), int(200 * shade + 40)
            pixels.append(bytes((blue, green, red)) if cover > 0 else b"\x00\x00\x00")
            alpha.append(int(round(255 * cover)))
    header = b"ELG" + bytes((32,)) + struct.pack("<HH", w, h)
    # The byte after the last colour code is passed over unread; the alpha stream follows it.
    return header + colour_stream(pixels, w) + b"\x00" + alpha_stream(alpha)


def stripes():
    w, h = 96, 48
    palette = [b"\x20\x80\xf0", b"\xf0\xf0\xf0", b"\x30\x30\x30"]
    pixels = [palette[((x + y) // 8) % 3] for y in range(h) for x in range(w)]
    header = b"ELG" + bytes((2, 24)) + struct.pack("<HHHH", w, h, 0, 0)
    chunk = bytes((7,)) + struct.pack("<I", 4 + 5) + b"notes"
    return header + chunk + b"\x00" + colour_stream(pixels, w)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, data in (("badge.elg", badge()), ("stripes.elg", stripes())):
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
