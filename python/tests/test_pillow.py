import io
import random
import struct
import warnings

import numpy
import pytest
from PIL import Image, UnidentifiedImageError

import elg
import elg.pillow
from conftest import ROOT
from elg_files import ENDINGS, header, make_file


def outcome(data, formats=None):
    """What Image.open makes of `data`: its format and pixels, or the kind of failure."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with Image.open(io.BytesIO(data), formats=formats) as im:
                im.load()
                return im.format, im.mode, im.size, im.tobytes()
    except UnidentifiedImageError:
        return "unidentified"
    except Exception as e:  # a broken file of a known format fails as it does
        return type(e).__name__


def others(data):
    return outcome(data, [f for f in Image.ID if f != "ELG"])


def qoi(pixels):
    """A QOI file of literal RGBA pixels, as the QOI format lays one out."""
    h, w, _ = pixels.shape
    body = b"".join(b"\xff" + bytes(p) for p in pixels.reshape(-1, 4))
    return b"qoif" + struct.pack(">IIBB", w, h, 4, 0) + body + b"\x00" * 7 + b"\x01"


def samples():
    rng = numpy.random.default_rng(5)
    pixels = rng.integers(0, 256, (24, 31, 4), numpy.uint8)
    rgba = Image.fromarray(pixels)
    files = {}
    for name, im, options in [
        ("PNG", rgba, {}), ("BMP", rgba.convert("RGB"), {}), ("GIF", rgba.convert("P"), {}),
        ("JPEG", rgba.convert("RGB"), {}), ("WEBP", rgba, {"lossless": True}),
        ("TGA", rgba, {}), ("TGA", rgba, {"compression": "tga_rle"}),
        ("BMP", rgba.convert("1"), {}), ("PNG", rgba.convert("L"), {}),
    ]:
        out = io.BytesIO()
        im.save(out, format=name, **options)
        files[f"{name} {im.mode} {options}"] = out.getvalue()
    files["QOI"] = qoi(pixels)
    for name, data in list(files.items()):  # and damaged: cut short, and the first bytes lost
        files[name + " cut"] = data[: len(data) // 3]
        files[name + " headless"] = data[8:]
    byte = random.Random(9)
    for n in range(300):
        files[f"random {n}"] = byte.randbytes(byte.choice([0, 3, 8, 13, 16, 100, 5000]))
    return files


def plausible_elg(data):
    """The library's rule, with the plugin's own condition (an image with pixels) beside it."""
    try:
        info = elg.read_info(data)
    except elg.Error:
        return False
    return info.width > 0 and info.height > 0


@pytest.mark.untrusted
def test_never_claims_another_format():
    for name, data in samples().items():
        if name.startswith("random") or name.endswith("headless"):
            if plausible_elg(data):
                # No magic number: random bytes whose byte 3 is 24 or 32 (and sides not 0) are
                # an ELG file, by the format (or a decompression bomb, for Pillow).
                got = outcome(data)
                assert got == "DecompressionBombError" or got[0] == "ELG", name
                continue
        assert outcome(data) == others(data), name
    # What Pillow reads still opens as itself.
    for name, data in samples().items():
        if not name.startswith(("random", "QOI")) and not name.endswith(("cut", "headless")):
            assert outcome(data)[0] == name.split()[0], name
    assert outcome(samples()["QOI"]) == "unidentified"  # Pillow 9.4 has no QOI reader


@pytest.mark.untrusted
def test_the_probe_is_the_library_rule_and_tried_last():
    # ELG is last in Pillow's order, after every reader of Pillow's own; its probe is
    # elg_plausible (as read_info applies it) with sides of at least 1, on the 16 bytes that
    # Pillow lends.
    assert Image.ID[-1] == "ELG"
    for name, data in samples().items():
        assert elg.pillow._accept(data[:16]) == plausible_elg(data[:16]), name
    # A BMP whose size puts 24 in byte 3 reads as a short header, but starts as a BMP does.
    bmp = samples()["BMP RGB {}"]
    bmp = bmp[:3] + b"\x18" + bmp[4:]
    with pytest.raises(elg.Error, match="^not an ELG file: it starts like a BMP$") as raised:
        elg.read_info(bmp)
    assert (raised.value.status, raised.value.kind) == (None, "BMP")
    assert not elg.pillow._accept(bmp[:16])
    # With its reserved bytes set, only its info header size (bytes 14 to 17, past the 16 that
    # Pillow lends the probe) tells it from an ELG file: _open looks again, and it opens as BMP.
    odd = bmp[:2] + b"\x36\x18\x01\x00" + b"\x01\x00\x00\x00" + bmp[10:]
    assert elg.pillow._accept(odd[:16])
    assert outcome(odd)[:3] == ("BMP", "RGB", (31, 24))
    # A file with a side of 0 is an ELG file that Pillow cannot show: left to the others.
    empty = header(0, 32, 0, 5)
    assert elg.read_info(empty).height == 5
    assert outcome(empty) == "unidentified"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(empty), formats=["ELG"])


@pytest.mark.parametrize("form", [0, 1, 2])
@pytest.mark.parametrize("depth", [24, 32])
def test_elg_files_open_as_elg_lazily(tmp_path, monkeypatch, form, depth):
    data = make_file(form, depth, "filled")
    path = tmp_path / "x.elg"
    path.write_bytes(data)
    calls = []
    real = elg._elg.decode
    monkeypatch.setattr(elg._elg, "decode", lambda *a: calls.append(1) or real(*a))
    with Image.open(path) as im:
        assert (im.format, im.mode, im.size) == ("ELG", "RGBA" if depth == 32 else "RGB", (23, 11))
        assert im.get_format_mimetype() == "image/x-elg"
        assert calls == []
        # The forms as elgtool names them; the number beside.
        assert im.info["elg_form"] == ("short", "1", "2")[form]
        assert im.info["elg_form_number"] == form
        assert im.info["elg_chunks"] == (2 if form == 2 else 0)
        assert (im.info["elg_aux1"], im.info["elg_aux2"]) == ((7, 9) if form else (0, 0))
        assert im.info["elg_header"] == data[: elg.read_info(data).payload_offset]
        assert im.info["elg_chunk_list"] == elg.read_info(data).chunk_list
        assert [c.data for c in im.info["elg_chunk_list"]] == ([b"note", b""] if form == 2 else [])
        im.load()
        assert calls == [1]
        expected = numpy.asarray(elg.decode(data))
        if depth == 24:  # Pillow's RGB: alpha 255 wherever the stream reached or not
            expected[..., 3] = 255
        assert numpy.array_equal(numpy.asarray(im.convert("RGBA")), expected)
        assert numpy.array_equal(numpy.asarray(im), expected[..., : len(im.mode)])
        # The pixels are the decoded buffer, mapped: a change copies them first.
        im.putpixel((0, 0), (1, 2, 3, 4)[: len(im.mode)])
        assert im.getpixel((0, 0)) == (1, 2, 3, 4)[: len(im.mode)]
        assert im.getpixel((1, 0)) == tuple(expected[0, 1, : len(im.mode)])


def test_a_long_chunk_list_is_read_to_its_end():
    chunks = [(0x41, bytes(3000)), (0x42, bytes(9000))]
    data = header(2, 24, 2, 2, 0, 0, chunks) + b"\x03" + b"\x10\x20\x30" * 4
    with Image.open(io.BytesIO(data)) as im:
        assert im.size == (2, 2) and im.info["elg_chunks"] == 2
        assert [(c.id, c.data) for c in im.info["elg_chunk_list"]] == chunks
        assert im.getpixel((1, 1)) == (0x30, 0x20, 0x10)
    # A chunk list that runs off the end leaves no payload: an ELG file all the same, by the
    # library's rule, whose stream runs out at once.
    with Image.open(io.BytesIO(header(2, 24, 2, 2, 0, 0, chunks)[:-5])) as im:
        assert (im.format, im.size, im.info["elg_payload_size"]) == ("ELG", (2, 2), 0)
        with pytest.warns(elg.StreamWarning, match="colour plane ran out at byte"):
            im.load()


@pytest.mark.parametrize("colour", ENDINGS)
def test_damaged_streams_warn_or_fail_under_strict(colour):
    data = make_file(0, 32, colour)
    fault = colour in ("ran_out", "damaged")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with Image.open(io.BytesIO(data)) as im:
            im.load()
    assert {w.category for w in seen} == ({elg.StreamWarning} if fault else set())
    elg.register_pillow(strict=True)
    try:
        with Image.open(io.BytesIO(data)) as im:
            if fault:
                with pytest.raises(OSError, match="colour plane"):
                    im.load()
            else:
                im.load()
    finally:
        elg.register_pillow(strict=False)


def test_save_with_options_and_like(tmp_path):
    source = Image.fromarray(numpy.random.default_rng(1).integers(0, 256, (20, 30, 4), numpy.uint8))
    source.save(tmp_path / "a.elg")
    with Image.open(tmp_path / "a.elg") as im:
        assert numpy.array_equal(numpy.asarray(im), numpy.asarray(source))
    original = make_file(2, 24, "filled")
    out = io.BytesIO()
    with pytest.warns(elg.AlphaDroppedWarning):  # the 24-bit original keeps its depth
        source.save(out, format="ELG", level=9, like=original)
    info = elg.read_info(out.getvalue())
    assert (info.form, info.aux1, info.aux2, info.chunks, info.width) == (2, 7, 9, 2, 30)
    assert info.depth == 24
    out = io.BytesIO()
    source.convert("RGB").save(out, format="ELG", form=1, aux1=4, depth=32)
    info = elg.read_info(out.getvalue())
    assert (info.form, info.aux1, info.depth) == (1, 4, 32)
    # The round trip of a modder: open, edit, put back with the original's header.
    path = ROOT / "examples/stripes.elg"
    with Image.open(path) as im:
        edited = im.rotate(90, expand=True)
        header_bytes = im.info["elg_header"]
    out = io.BytesIO()
    edited.save(out, format="ELG", like=header_bytes)
    again = Image.open(io.BytesIO(out.getvalue()))
    assert (again.size, again.info["elg_chunks"]) == ((48, 96), 1)
    assert again.tobytes() == edited.tobytes()


@pytest.mark.parametrize("mode", ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "I", "F", "CMYK"])
def test_save_any_mode(mode):
    pixels = numpy.random.default_rng(2).integers(0, 256, (9, 7, 4), numpy.uint8)
    source = Image.fromarray(pixels).convert(mode)
    out = io.BytesIO()
    source.save(out, format="ELG")
    with Image.open(io.BytesIO(out.getvalue())) as im:
        expected = numpy.asarray(source.convert("RGBA"))
        assert numpy.array_equal(numpy.asarray(im.convert("RGBA")), expected)


def test_pillow_limits_the_sides():
    bomb = header(0, 32, 65535, 65535) + b"\xff"
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(bomb))


@pytest.mark.parametrize("channels", [3, 4])
def test_a_file_larger_than_the_first_read(tmp_path, channels):
    # _open reads the first 64 KiB (all of most sprites); load() reads the rest.
    pixels = numpy.random.default_rng(4).integers(0, 256, (200, 150, channels), numpy.uint8)
    path = tmp_path / "large.elg"
    path.write_bytes(elg.encode(pixels))
    assert path.stat().st_size > elg.pillow._FIRST_READ
    with Image.open(path) as im:
        assert im.info["elg_payload_size"] == path.stat().st_size - im.info["elg_payload_offset"]
        assert numpy.array_equal(numpy.asarray(im), pixels)


def tga_colour_mapped(first_entry, width=4, height=3):
    """A colour-mapped TGA whose colour map starts at entry `first_entry` (bytes 3 and 4): 24
    puts 24 in byte 3, where an ELG short header has its depth."""
    entries = 8
    head = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, first_entry, entries, 24, 0, 0, width, height,
                       8, 0x20)
    colour_map = bytes(range(3 * entries))
    return head + colour_map + bytes(first_entry + i % entries for i in range(width * height))


def wbmp(width, height):
    """A WBMP (type 0) of sides below 128: each a byte, height in byte 3."""
    return bytes([0, 0, width, height]) + b"\x5a" * (((width + 7) // 8) * height)


# Files of other formats that start so that an ELG header can be read from them (byte 3 is 24
# or 32), and the format Pillow's own readers give them (None: none of them reads it).
LOOK_ALIKES = {
    "PPM, two spaces after the magic": (b"P6  4 4\n255\n" + bytes(range(48)), "PPM"),
    "PGM, two spaces after the magic": (b"P5  4 4\n255\n" + bytes(range(16)), "PPM"),
    "PBM, two spaces after the magic": (b"P4  8 2\n\xa5\x5a", "PPM"),
    "TGA, colour map from entry 24": (tga_colour_mapped(24), "TGA"),
    "TGA, colour map from entry 32": (tga_colour_mapped(32), "TGA"),
    "WBMP of height 24": (wbmp(16, 24), None),
    "WBMP of height 32": (wbmp(16, 32), None),
}


@pytest.mark.untrusted
@pytest.mark.parametrize("name", LOOK_ALIKES)
def test_files_of_other_formats_open_as_themselves(name):
    data, reader = LOOK_ALIKES[name]
    if reader is None and elg.pillow._accept(data[:16]):
        pytest.xfail("the library's rule still takes this file for ELG")
    got = outcome(data)
    assert got == others(data)
    assert (got[0] if isinstance(got, tuple) else None) == reader
    if reader == "TGA":  # the colour map is read from its first entry on
        with Image.open(io.BytesIO(data)) as im:
            assert im.mode == "P" and im.convert("RGB").getpixel((1, 0)) == (5, 4, 3)


def test_elg_files_whatever_their_first_bytes_open_as_elg():
    # Bytes 0 to 2 are never examined: no reader of Pillow's takes the file before ELG.
    byte = random.Random(11)
    for n in range(300):
        data = bytearray(make_file(n % 3, (24, 32)[n % 2], "filled", seed=n))
        data[:3] = byte.randbytes(3)
        assert outcome(bytes(data))[:3] == ("ELG", "RGBA" if n % 2 else "RGB", (23, 11)), data[:3]
