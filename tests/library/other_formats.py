#!/usr/bin/python3
"""Sweeps small files of other formats through every front end's rule for "is this an ELG file?".

    other_formats.py <other_formats_probe> <work folder> [options]
        --qt MAJOR FIRST_READER PLUGIN_ROOT   Qt's own readers beside the build's plugin (repeat)
        --pixbuf LOADERS_CACHE                the build's gdk-pixbuf loader, through gdk-pixbuf
        --table                               print the table of files and answers (markdown)

The files are made here, by Pillow's and ImageMagick's writers and, for the forms those writers
do not make (whitespace after a PPM's magic, a TGA's colour map from index 24, a WBMP of height
24, a GIMP brush of a 32-byte header, QOI), by hand. What Pillow and Qt read each as is recorded
(the table's columns; every file Pillow writes must read back in Pillow), and none may be taken
for an ELG file: not by the library (elg_plausible, elg_file_kind), not by the WIC codec's
QueryCapability and its reading of the size, not by Qt with the build's plugin (from a buffer,
and by file name), and not by the gdk-pixbuf loader, which must refuse it in the library's words.

Without Pillow or ImageMagick the test is skipped (exit status 77); with ELG_REQUIRE_ALL=1 in
the environment, as CI sets it, it fails instead.
"""
import io
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from reader_checks import CONVERT, Checks, require_readers  # noqa: E402

require_readers("other formats")

from PIL import Image  # noqa: E402

args = sys.argv[1:]
probe, work = args[0], args[1]
qts, pixbuf_cache, table = [], None, False
i = 2
while i < len(args):
    if args[i] == "--qt":
        qts.append(tuple(args[i + 1:i + 4]))
        i += 4
    elif args[i] == "--pixbuf":
        pixbuf_cache = args[i + 1]
        i += 2
    elif args[i] == "--table":
        table = True
        i += 1
    else:
        sys.exit(f"other formats: unknown option {args[i]}")

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
check = Checks("other formats")


def sample(mode, size=(10, 8)):
    image = Image.new("RGBA", size)
    image.putdata([(x * 25 % 256, y * 30 % 256, 128, 255 - x * 10)
                   for y in range(size[1]) for x in range(size[0])])
    if mode == "P":
        return image.convert("RGB").quantize(16)
    return image.convert(mode)


files = []  # (name, made by, the kind the rule names, or None where it names none)


def add(name, made_by, kind, data):
    with open(os.path.join(work, name), "wb") as out:
        out.write(data)
    files.append((name, made_by, kind))


def pillow(name, kind, mode, fmt, size=(10, 8), **params):
    buffer = io.BytesIO()
    sample(mode, size).save(buffer, fmt, **params)
    add(name, f"Pillow ({fmt}, {mode})", kind, buffer.getvalue())


def magick(name, kind, size="10x8", *options):
    path = os.path.join(work, name)
    # A gradient with soft alpha, as game art has; the file's own suffix names the format.
    subprocess.run([CONVERT, "-size", size, "gradient:red-blue", "-alpha", "set", "-channel", "A",
                    "-fx", "0.5+i/w/2", *options, path], check=True, capture_output=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    add(name, "ImageMagick " + " ".join(options) if options else "ImageMagick", kind, data)


# Pillow's writers, in the modes that change a format's first bytes.
pillow("pillow.png", "PNG", "RGBA", "PNG")
pillow("pillow.bmp", "BMP", "RGB", "BMP")
pillow("pillow_45x45.bmp", "BMP", "RGB", "BMP", (45, 45))  # byte 3 of its size: 24
pillow("pillow.jpg", "JPEG", "RGB", "JPEG")
pillow("pillow.gif", "GIF", "P", "GIF")
pillow("pillow.webp", "WebP", "RGBA", "WEBP")
pillow("pillow.tif", "TIFF", "RGBA", "TIFF")
pillow("pillow_be.tif", "TIFF", "RGB", "TIFF", tiffinfo={}, compression="raw")
pillow("pillow.ico", "ICO", "RGBA", "ICO", (16, 16), sizes=[(16, 16)])
pillow("pillow.icns", "ICNS", "RGBA", "ICNS", (16, 16))
pillow("pillow.ppm", "PPM", "RGB", "PPM")
pillow("pillow.pgm", "PGM", "L", "PPM")
pillow("pillow.pbm", "PBM", "1", "PPM")
pillow("pillow.tga", "TGA", "RGBA", "TGA")
pillow("pillow_rle.tga", "TGA", "RGB", "TGA", compression="tga_rle")
pillow("pillow_mapped.tga", "TGA", "P", "TGA")
pillow("pillow.pcx", "PCX", "RGB", "PCX")
pillow("pillow_1bit.pcx", "PCX", "1", "PCX")
pillow("pillow.sgi", "SGI", "RGB", "SGI")
pillow("pillow.dds", "DDS", "RGBA", "DDS")
pillow("pillow.im", None, "RGB", "IM")
pillow("pillow.msp", None, "1", "MSP")
pillow("pillow.spider", None, "F", "SPIDER")
pillow("pillow.xbm", None, "1", "XBM")
pillow("pillow.blp", None, "P", "BLP")
if "JPEG2000" in Image.SAVE:
    pillow("pillow.jp2", "JPEG 2000", "RGB", "JPEG2000", no_jp2=False)
    pillow("pillow.j2k", "JPEG 2000", "RGB", "JPEG2000", no_jp2=True)

# ImageMagick's writers: formats Pillow does not write, or in other forms.
magick("magick.wbmp", "WBMP", "5x24")
magick("magick_200x32.wbmp", "WBMP", "200x32")
magick("magick.pam", "PAM")
magick("magick.pfm", "PFM")
magick("magick.xpm", None)
magick("magick.psd", "PSD")
magick("magick.ras", None)
magick("magick.mng", "MNG")
magick("magick.cur", "ICO", "16x16")  # ImageMagick writes a CUR as an icon
magick("magick_mapped.tga", "TGA", "10x8", "-type", "Palette")
magick("magick.pcx", "PCX", "10x8", "-type", "Bilevel")
for suffix, kind in (("avif", "AVIF"), ("heic", "HEIF")):
    try:
        magick(f"magick.{suffix}", kind, "16x16")
    except subprocess.CalledProcessError:
        pass  # ImageMagick built without libheif: these two are left out

# By hand, the forms that the writers above never make.
raw = sample("RGB", (4, 4)).tobytes()
for name, kind, head in (("ppm_two_spaces.ppm", "PPM", b"P6  4 4\n255\n"),
                         ("ppm_tab_space.ppm", "PPM", b"P6\t 4\t4 255\n"),
                         ("ppm_newline_space.ppm", "PPM", b"P6\n 4 4\n255\n"),
                         ("ppm_comment.ppm", "PPM", b"P6 # made here\n4 4\n255\n")):
    add(name, "by hand", kind, head + raw)
add("pgm_two_spaces.pgm", "by hand", "PGM", b"P5  4 4\n255\n" + bytes(range(16)))
add("pbm_two_spaces.pbm", "by hand", "PBM", b"P4  9 3\n" + bytes([0xA5, 0x80] * 3))
add("pbm_plain.pbm", "by hand", "PBM", b"P1  3 2\n1 0 1\n0 1 0\n")
for width, height in ((5, 1), (5, 2), (5, 24), (7, 32), (200, 24)):
    head = bytes([0, 0]) + (bytes([0x80 | width >> 7, width & 0x7F]) if width > 127
                            else bytes([width])) + bytes([height])
    add(f"wbmp_{width}x{height}.wbmp", "by hand", "WBMP",
        head + bytes([0x5A]) * ((width + 7) // 8 * height))
# A colour-mapped TGA whose map starts at an index that a short or long header's byte 3 has.
for origin in (1, 2, 24, 32):
    colours = 8
    palette = b"".join(bytes([i * 30, 255 - i * 30, 128]) for i in range(colours))
    pixels = bytes(origin + (i % colours) for i in range(4 * 3))
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, origin, colours, 24, 0, 0, 4, 3, 8, 0x20)
    add(f"tga_mapped_from_{origin}.tga", "by hand", "TGA", header + palette + pixels)
for origin in (24, 32):  # a map index that a true-colour file leaves unread
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, origin, 0, 0, 0, 0, 3, 2, 24, 0x20)
    add(f"tga_true_colour_index_{origin}.tga", "by hand", "TGA", header + bytes(range(18)))
# A GIMP brush, version 2, whose header is 32 bytes: its name has 3 letters and a NUL.
brush = struct.pack(">IIIII", 32, 2, 3, 2, 1) + b"GIMP" + struct.pack(">I", 10) + b"dot\0"
add("brush_32.gbr", "by hand", "GIMP brush", brush + bytes([0, 128, 255, 255, 128, 0]))
# QOI, 2 x 1: one RGB pixel, a run of one, the end marker.
qoi = b"qoif" + struct.pack(">IIBB", 2, 1, 3, 0) + bytes([0xFE, 10, 20, 30, 0xC0]) + bytes(7) + b"\1"
add("hand.qoi", "by hand", "QOI", qoi)


def pillow_reads(path):
    try:
        with Image.open(path) as image:
            image.load()
            return image.format
    except Exception:  # noqa: BLE001 - any failure is "does not read"
        return None


# And an ELG file, which every front end must take: the checks above mean something only if the
# plugins and the loader are there to be asked. 2 x 2, a repeat of one colour, then the alpha.
ELG_FILE = b"ELG\x20\x02\x00\x02\x00" + bytes([0x42, 0x10, 0x20, 0x30, 0xFF, 0x41, 0x80])
add("sprite.elg", "by hand", "ELG", ELG_FILE)
AN = ("AVIF", "ICO", "ICNS", "MNG", "MP4", "OpenEXR", "SGI")
names = [name for name, _, _ in files]
data_kind = {name: kind for name, _, kind in files}
lines = subprocess.run([probe] + [os.path.join(work, n) for n in names], check=True,
                       capture_output=True, text=True).stdout.splitlines()
answers = {}
for (name, made_by, kind), line in zip(files, lines):
    got_kind, plausible, wic, refusal = line.split("\t")
    answers[name] = {"kind": got_kind, "plausible": plausible == "1", "wic": wic,
                     "pillow": pillow_reads(os.path.join(work, name))}
    check(name, got_kind == (kind or "-"), f"named {got_kind}, not {kind or '-'}")
    if made_by.startswith("Pillow"):
        check(name, answers[name]["pillow"] is not None, "Pillow does not read what it wrote")
    if kind == "ELG":
        check(name, plausible == "1" and wic == "ok", f"not taken: {plausible} {wic} {refusal}")
        continue
    check(name, plausible == "0", "elg_plausible takes its first 32 bytes (the WIC codec's ask)")
    check(name, wic == "not_elg", f"the WIC codec's reading of its size says {wic}")
    if kind is not None:
        article = "an" if kind in AN else "a"
        want = f"not an ELG file: it starts like {article} {kind}"
        check(name, refusal == want, f"refused as {refusal!r}, not {want!r}")

# Qt: the build's plugin beside Qt's own, asked from a buffer (no format named, as Qt 6 asks
# every plugin) and by the file's name (as Qt 5 asks by the suffix, then by the contents).
for major, first_reader, plugin_root in qts:
    env = dict(os.environ, QT_PLUGIN_PATH=plugin_root, QT_QPA_PLATFORM="offscreen")
    for mode in ("--buffer", "--by-name"):
        out = subprocess.run([first_reader, mode] + [os.path.join(work, n) for n in names],
                             env=env, check=True, capture_output=True, text=True).stdout
        for name, line in zip(names, out.splitlines()):
            answers[name][f"qt{major}{mode}"] = line.split()[0]
            if data_kind[name] == "ELG":
                check(name, line == "elg 2x2", f"Qt {major} {mode[2:]} reads it as {line}")
            else:
                check(name, not line.startswith("elg "), f"Qt {major} {mode[2:]} reads it as {line}")

# gdk-pixbuf: the loader asked for each file by its type, as for a file named .elg, refuses it
# in the library's words.
if pixbuf_cache:
    os.environ["GDK_PIXBUF_MODULE_FILE"] = pixbuf_cache
    import gi  # noqa: E402

    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib  # noqa: E402

    for name in names:
        with open(os.path.join(work, name), "rb") as f:
            data = f.read()
        loader = GdkPixbuf.PixbufLoader.new_with_type("elg")
        error = ""
        try:
            loader.write(data)
            loader.close()
        except GLib.Error as e:
            error = e.message
        answers[name]["pixbuf"] = error
        if data_kind[name] == "ELG":
            check(name, error == "" and loader.get_pixbuf().get_width() == 2, f"not loaded: {error}")
            continue
        kind = data_kind[name]
        want = (f"ELG file: not an ELG file: it starts like {'an' if kind in AN else 'a'} {kind}"
                if kind else "ELG file: ")
        check(name, (error == want if kind else error.startswith(want)) and
              loader.get_pixbuf() is None,
              f"the gdk-pixbuf loader does not refuse it in the library's words ({error!r})")

if table:
    qt_columns = [f"qt{m}{mode}" for m, _, _ in qts for mode in ("--buffer", "--by-name")]
    print("| File | Made by | Pillow reads | Kind | Plausible | " +
          " | ".join(c.replace("--", " ") for c in qt_columns) + " |")
    print("|---" * (5 + len(qt_columns)) + "|")
    for name, made_by, _ in files:
        a = answers[name]
        print(f"| {name} | {made_by} | {a['pillow'] or '-'} | {a['kind']} | "
              f"{'yes' if a['plausible'] else 'no'} | " +
              " | ".join(a.get(c, "") for c in qt_columns) + " |")

check.finish()
