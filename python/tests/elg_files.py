"""ELG files built from the format's description (doc/format.md): headers of every form, and
streams of literal runs, repeats and row references that end in each of the four ways."""

import random
import struct

TERMINATOR = 0xFF
COLOUR_LITERAL_SHORT = 0x00  # n + 1 pixels (1-32), 3 bytes each
COLOUR_REPEAT_SHORT = 0x40  # n + 2 pixels (2-33) of one stored pixel
COLOUR_ROW_UP = 0xD0  # one pixel, k + 1 rows up
COLOUR_NEAR_COPY = 0x80  # n + 1 pixels from distance D + 2
ALPHA_LITERAL_SHORT = 0x00  # n + 1 bytes (1-32)
ALPHA_REPEAT_SHORT = 0x40  # n + 3 bytes (3-34) of V
ALPHA_NEAR_COPY = 0x80  # n + 2 bytes from distance D + 2

ENDINGS = ("filled", "terminator", "ran_out", "damaged")


def header(form, depth, width, height, aux1=0, aux2=0, chunks=()):
    if form == 0:
        return b"ELG" + bytes([depth]) + struct.pack("<HH", width, height)
    if form == 1:
        return b"ELG\x01" + bytes([depth]) + struct.pack("<HHHH", aux1, aux2, width, height)
    head = b"ELG\x02" + bytes([depth]) + struct.pack("<HHHH", width, height, aux1, aux2)
    for chunk_id, body in chunks:
        head += bytes([chunk_id]) + struct.pack("<I", len(body) + 4) + body
    return head + b"\x00"


def colour_codes(rng, width, count):
    """Codes for `count` pixels: literal runs, repeats and single pixels from the row above."""
    out, done = bytearray(), 0
    while done < count:
        left = count - done
        choice = rng.randrange(3)
        if choice == 0 and left >= 2:
            n = rng.randint(2, min(33, left))
            out += bytes([COLOUR_REPEAT_SHORT | (n - 2)]) + rng.randbytes(3)
        elif choice == 1 and done >= width:
            out.append(COLOUR_ROW_UP)
            n = 1
        else:
            n = rng.randint(1, min(32, left))
            out += bytes([COLOUR_LITERAL_SHORT | (n - 1)]) + rng.randbytes(3 * n)
        done += n
    return bytes(out)


def alpha_codes(rng, count):
    out, done = bytearray(), 0
    while done < count:
        left = count - done
        if rng.randrange(2) and left >= 3:
            n = rng.randint(3, min(34, left))
            out += bytes([ALPHA_REPEAT_SHORT | (n - 3), rng.randrange(256)])
        else:
            n = rng.randint(1, min(32, left))
            out += bytes([ALPHA_LITERAL_SHORT | (n - 1)]) + rng.randbytes(n)
        done += n
    return bytes(out)


def ending(codes_for, total, how):
    """A stream for a plane of `total` units that ends `how`; codes_for(n) makes codes for n."""
    if how == "filled":
        return codes_for(total)
    part = codes_for(total // 2)
    if how == "terminator":
        return part + bytes([TERMINATOR])
    if how == "ran_out":
        return part
    # A copy from 257 back, before the plane's start: damaged (the same code byte in both
    # planes); then bytes that are never decoded.
    return part + bytes([COLOUR_NEAR_COPY, 0xFF]) + b"\x00" * 8


def make_file(form, depth, colour_end, alpha_end="filled", width=23, height=11, seed=1):
    """A whole file: its header of `form`, a colour stream ending `colour_end` and, for 32 bits,
    an alpha stream ending `alpha_end` where the format places it."""
    rng = random.Random(seed)
    total = width * height
    colour = ending(lambda n: colour_codes(rng, width, n), total, colour_end)
    data = header(form, depth, width, height, 7, 9, [(0x41, b"note"), (0x42, b"")]) + colour
    if depth == 32 and colour_end in ("filled", "terminator"):
        # One byte lies between the planes, never examined (after a terminator, the one after it).
        data += b"\x5a" + ending(lambda n: alpha_codes(rng, n), total, alpha_end)
    return data
