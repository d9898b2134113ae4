#!/usr/bin/env python3
"""Exits 0 when a PAM file holds the pixels of a 32-bit BMP file, else 1 naming the first
difference: python3 .ci/same_pixels.py image.pam image.bmp

The PAM file is top-down, RGB_ALPHA (compared whole) or RGB (alpha not compared); the BMP file
is bottom-up BGRA after its header, as rastify writes it.
"""
import struct
import sys


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    lines = data[:end].decode("ascii").split("\n")
    if lines[0] != "P7":
        sys.exit(f"{path}: not a PAM file")
    fields = dict(line.split(" ", 1) for line in lines[1:-2])
    width, height, depth = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH"))
    expected = {3: "RGB", 4: "RGB_ALPHA"}.get(depth)
    if fields.get("TUPLTYPE") != expected or fields.get("MAXVAL") != "255":
        sys.exit(f"{path}: unexpected header {fields}")
    pixels = data[end:]
    if len(pixels) != width * height * depth:
        sys.exit(f"{path}: {len(pixels)} bytes of pixels for {width}x{height}x{depth}")
    return width, height, depth, pixels


def read_bmp_as_rgba(path):
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    if data[:2] != b"BM" or bits != 32 or height < 0:
        sys.exit(f"{path}: not a bottom-up 32-bit BMP file")
    row_bytes = width * 4
    rows = [data[offset + y * row_bytes:offset + (y + 1) * row_bytes] for y in range(height)]
    rgba = bytearray(b"".join(reversed(rows)))
    rgba[0::4], rgba[2::4] = rgba[2::4], rgba[0::4]
    return width, height, bytes(rgba)


def main():
    pam_path, bmp_path = sys.argv[1:3]
    width, height, depth, pam = read_pam(pam_path)
    bmp_width, bmp_height, rgba = read_bmp_as_rgba(bmp_path)
    if (width, height) != (bmp_width, bmp_height):
        sys.exit(f"{pam_path}: {width}x{height}, but {bmp_path}: {bmp_width}x{bmp_height}")
    for i in range(width * height):
        got, want = pam[i * depth:(i + 1) * depth], rgba[i * 4:i * 4 + depth]
        if got != want:
            sys.exit(f"{pam_path}: pixel ({i % width}, {i // width}) is {got.hex()}, "
                     f"{bmp_path} has {want.hex()}")


if __name__ == "__main__":
    main()
