#!/usr/bin/env python3
"""Makes a tree of small sprites with soft alpha as PNG files, for bench/scaling_run.sh's folder
walk (convert them to ELG with `elgtool encode --output-dir`).
    python3 bench/make_sprite_tree.py OUT_FOLDER [FILES] [FOLDERS] [SEED]
FILES (default 3000) sprites of 36 to 128 pixels a side, spread over FOLDERS (default 30)
folders, each sprite a few soft-edged blobs of colour on a transparent ground. Deterministic
for a given SEED."""
import os
import random
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def sprite(rng):
    w, h = rng.randint(36, 128), rng.randint(36, 128)
    blobs = [(rng.uniform(0.2, 0.8) * w, rng.uniform(0.2, 0.8) * h,
              rng.uniform(0.15, 0.4) * min(w, h),
              (rng.randrange(256), rng.randrange(256), rng.randrange(256)))
             for _ in range(rng.randint(1, 4))]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r = g = b = a = 0
            for cx, cy, radius, colour in blobs:
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 / radius
                if d < 1.0:
                    cover = int(255 * min(1.0, (1.0 - d) * 3.0))  # soft edge
                    if cover > a:
                        r, g, b = colour
                        a = cover
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return w, h, rows


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    folders = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 25)
    for i in range(files):
        folder = os.path.join(out, "set%02d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        w, h, rows = sprite(rng)
        with open(os.path.join(folder, "sprite%04d.png" % i), "wb") as f:
            f.write(png(w, h, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
