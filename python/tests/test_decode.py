import io
import itertools
import random
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy
import pytest

import elg
from conftest import ROOT, elgtool_bmp_pixels, exact
from elg_files import ENDINGS, header, make_file

STOPS = {
    "filled": elg.Stop.FULL,
    "terminator": elg.Stop.TERMINATOR,
    "ran_out": elg.Stop.END_OF_DATA,
    "damaged": elg.Stop.DAMAGED,
}
CASES = [
    (form, 24, colour, None) for form in (0, 1, 2) for colour in ENDINGS
] + [
    (form, 32, colour, alpha)
    for form in (0, 1, 2)
    for colour, alpha in itertools.product(ENDINGS, ENDINGS)
    if colour in ("filled", "terminator") or alpha == "filled"
]


def decode_quietly(data, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", elg.StreamWarning)
        return elg.decode(data, **options)


@pytest.mark.untrusted
@pytest.mark.parametrize("form, depth, colour, alpha", CASES)
def test_pixels_and_report_match_elgtool(elgtool, form, depth, colour, alpha):
    data = make_file(form, depth, colour, alpha or "filled")
    expected, elgtool_warnings = elgtool_bmp_pixels(elgtool, data)

    bmp = decode_quietly(exact(data), layout="BGRA", bottom_up=True)
    assert bmp.pixels.tobytes() == expected
    assert (bmp.width, bmp.height, bmp.depth) == (23, 11, depth)

    # RGBA top-down: the same pixels, bytes 0 and 2 swapped, rows the other way round.
    rgba = numpy.asarray(decode_quietly(data))
    assert numpy.array_equal(rgba, numpy.asarray(bmp)[::-1, :, [2, 1, 0, 3]])

    assert bmp.color.stop == STOPS[colour]
    if depth == 24:
        assert bmp.alpha is None
    elif colour in ("filled", "terminator"):
        assert bmp.alpha.stop == STOPS[alpha]
    # The warnings are elgtool's, word for word.
    said = [line.split(": warning: ", 1)[-1] for line in elgtool_warnings.splitlines()]
    assert bmp.faults() == [line for line in said if "plane" in line]


@pytest.mark.untrusted
@pytest.mark.parametrize("colour, alpha", [("filled", "ran_out"), ("ran_out", "filled"),
                                           ("damaged", "filled"), ("filled", "damaged")])
def test_a_stream_fault_warns_or_under_strict_raises(colour, alpha):
    data = make_file(0, 32, colour, alpha)
    words = r"(colour|alpha) plane (ran out|damaged) at byte \d+"
    with pytest.warns(elg.StreamWarning, match=words):
        image = elg.decode(data)
    assert image.color.is_fault or image.alpha.is_fault
    with pytest.raises(elg.Error, match="plane") as raised:
        elg.decode(data, strict=True)
    assert raised.value.status is None


@pytest.mark.parametrize("colour, alpha", [("filled", "filled"), ("terminator", "filled"),
                                           ("filled", "terminator"), ("terminator", "terminator")])
def test_a_terminator_is_a_proper_ending(colour, alpha):
    data = make_file(2, 32, colour, alpha)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        image = elg.decode(data, strict=True)
    assert image.faults() == []


def test_sources_bytes_bytearray_memoryview_path_and_file():
    path = ROOT / "examples/badge.elg"
    data = path.read_bytes()
    expected = elg.decode(data).pixels.tobytes()
    for source in (bytearray(data), memoryview(data), numpy.frombuffer(data, numpy.uint8),
                   path, str(path), io.BytesIO(data)):
        assert elg.decode(source).pixels.tobytes() == expected
        assert elg.read_info(source if not isinstance(source, io.IOBase) else io.BytesIO(data)) \
            == elg.read_info(data)


def test_the_words_for_endings_and_forms_are_elgtools():
    # The library's words, as elgtool info --json and elgtool decode write them.
    assert [stop.key for stop in elg.Stop] == list(ENDINGS)
    assert [stop.text for stop in elg.Stop] == ["filled", "terminator", "ran out", "damaged"]
    assert [stop.is_fault for stop in elg.Stop] == [False, False, True, True]
    report = elg.PlaneReport(elg.Stop.END_OF_DATA, 3, 12)
    assert report.text(16) == "ran out at byte 12 after 3 of 16 pixels"
    assert elg.PlaneReport(elg.Stop.FULL, 16, 40).text(16) == "filled"
    names = [elg.read_info(header(form, 24, 1, 1)).form_name for form in (0, 1, 2)]
    assert names == ["short", "1", "2"]


def test_read_info_gives_the_header_fields():
    data = make_file(2, 32, "filled")
    info = elg.read_info(data)
    head = header(2, 32, 23, 11, 7, 9, [(0x41, b"note"), (0x42, b"")])
    chunk_list = (elg.Chunk(0x41, 13, 8, b"note"), elg.Chunk(0x42, 22, 4, b""))
    assert info == elg.Info(form=2, type_depth=2, depth=32, width=23, height=11, aux1=7, aux2=9,
                            chunks=2, payload_offset=len(head), payload_size=info.payload_size,
                            chunk_list=chunk_list)
    assert info.payload_offset + info.payload_size == len(data)
    assert elg.read_info(header(1, 24, 300, 200, 65535, 1)).aux1 == 65535


@pytest.mark.untrusted
@pytest.mark.parametrize("list_bytes, chunks, payload_size", [
    (b"", [], 0),  # the file ends where an id is expected
    (b"\x07\x09\x00", [], 0),  # inside a length field
    (b"\x07\x09\x00\x00\x00\xaa\xbb", [(7, 13, 9, b"\xaa\xbb")], 0),  # inside a body: cut
    (b"\x07\x03\x00\x00\x00\x00\xff", [], 0),  # a length below 4
    (b"\x07\xff\xff\xff\xff\x00\xff", [(7, 13, 0xFFFFFFFF, b"\x00\xff")], 0),
    (b"\x01\x04\x00\x00\x00\x00\xff", [(1, 13, 4, b"")], 1),  # ended by its byte 0
])
def test_the_chunk_list_as_far_as_the_file_holds_it(list_bytes, chunks, payload_size):
    data = header(2, 24, 1, 1)[:-1] + list_bytes
    info = elg.read_info(exact(data))
    assert info.chunk_list == tuple(elg.Chunk(*c) for c in chunks)
    assert info.chunks == len(chunks) and info.payload_size == payload_size
    assert [c.cut for c in info.chunk_list] == [len(c[3]) < c[2] - 4 for c in chunks]
    # Every cut of the file lists a prefix of the same chunks, each body a prefix of its own.
    for size in range(13, len(data)):
        for got, whole in zip(elg.read_info(exact(data[:size])).chunk_list, info.chunk_list):
            assert (got.id, got.offset, got.length) == (whole.id, whole.offset, whole.length)
            assert whole.data.startswith(got.data)


def test_headers_of_the_other_forms_have_no_chunk_list():
    assert elg.read_info(header(0, 32, 5, 5)).chunk_list == ()
    assert elg.read_info(header(1, 24, 5, 5, 3, 4)).chunk_list == ()


def test_pixels_are_shared_with_numpy_without_a_copy():
    image = elg.decode(ROOT / "examples/badge.elg")
    array = numpy.asarray(image.pixels)
    assert (array.shape, array.dtype) == ((64, 64, 4), numpy.uint8)
    array[0, 0, 0] = 77
    assert image.pixels[0, 0, 0] == 77
    assert numpy.asarray(image).base is not None


@pytest.mark.untrusted
def test_out_buffers():
    data = (ROOT / "examples/badge.elg").read_bytes()
    expected = numpy.asarray(elg.decode(data))
    out = numpy.zeros((64, 64, 4), numpy.uint8)
    elg.decode(data, out=out)
    assert numpy.array_equal(out, expected)
    larger = bytearray(64 * 64 * 4 + 10)
    elg.decode(data, out=larger)
    assert larger[: 64 * 64 * 4] == expected.tobytes()
    with pytest.raises(TypeError, match="read-write"):
        elg.decode(data, out=bytes(64 * 64 * 4))
    with pytest.raises(TypeError, match="read-write"):
        elg.decode(data, out=memoryview(bytearray(64 * 64 * 4)).toreadonly())
    with pytest.raises(elg.Error, match="buffer too small") as raised:
        elg.decode(data, out=exact(bytes(64 * 64 * 4 - 1)))
    assert raised.value.status == elg.Status.BUFFER_TOO_SMALL
    with pytest.raises((TypeError, BufferError)):
        elg.decode(data, out=numpy.zeros((64, 64, 8), numpy.uint8)[:, :, :4])


PNG_START = b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01"
# A BMP file's start whose size field puts 24 in byte 3: a short header could be read from it.
BMP_START = b"BM\x36\x18\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"


@pytest.mark.untrusted
@pytest.mark.parametrize("data, status, kind, words", [
    (b"", elg.Status.TRUNCATED_HEADER, None, "truncated header"),
    (b"ELG\x20\x01\x00\x01", elg.Status.TRUNCATED_HEADER, None, "truncated header"),
    (b"ELG\x02\x20\x01\x00", elg.Status.TRUNCATED_HEADER, None, "truncated header"),
    (b"ELG\x10\x01\x00\x01\x00\xff", elg.Status.UNSUPPORTED_TYPE, None,
     "unsupported type/depth 16"),
    (b"ELG\x01\x10" + bytes(8) + b"\xff", elg.Status.UNSUPPORTED_DEPTH, None,
     "unsupported depth 16"),
    # Files of other kinds, in elgtool's words.
    (PNG_START, elg.Status.UNSUPPORTED_TYPE, "PNG", "not an ELG file: it starts like a PNG"),
    (BMP_START, None, "BMP", "not an ELG file: it starts like a BMP"),
    (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", elg.Status.UNSUPPORTED_TYPE, "JPEG",
     "not an ELG file: it starts like a JPEG"),
    (b"P6  4 4\n255\n" + bytes(48), None, "PPM", "not an ELG file: it starts like a PPM"),
])
def test_refused_headers_raise_in_elgtools_words(data, status, kind, words):
    for call in (elg.read_info, elg.decode, lambda d: next(elg.decode_many([d]))):
        with pytest.raises(elg.Error) as raised:
            call(exact(data))
        assert (str(raised.value), raised.value.text) == (words, words)
        assert (raised.value.status, raised.value.kind) == (status, kind)
        assert isinstance(raised.value, ValueError)


@pytest.mark.untrusted
def test_every_cut_of_a_file_decodes_or_raises():
    data = make_file(2, 32, "filled", "filled")
    for end in range(len(data)):
        try:
            image = decode_quietly(exact(data[:end]))
        except elg.Error as e:
            assert e.status == elg.Status.TRUNCATED_HEADER
        else:
            assert image.pixels.nbytes == 23 * 11 * 4


@pytest.mark.untrusted
def test_hostile_sides_are_refused_before_any_memory_is_taken(monkeypatch):
    bomb = header(0, 32, 65535, 65535) + b"\xff"
    with pytest.raises(elg.Error, match="65535 x 65535, more than") as raised:
        elg.decode(bomb)
    assert raised.value.status == elg.Status.TOO_LARGE
    with pytest.raises(elg.Error, match="more than 99 pixels"):
        elg.decode(header(0, 24, 10, 10) + b"\xff", max_pixels=99)
    assert elg.decode(header(0, 24, 10, 10) + b"\xff", max_pixels=100).width == 10
    # Lifted for one call: a 4000 x 3000 image of one terminator decodes to zeros.
    monkeypatch.setattr(elg, "MAX_IMAGE_PIXELS", 1000)
    image = elg.decode(header(0, 24, 4000, 3000) + b"\xff", max_pixels=0)
    assert image.pixels.nbytes == 4000 * 3000 * 4 and not any(image.pixels.tobytes())


def test_the_module_limit_follows_pillow_and_can_be_lifted(monkeypatch):
    from PIL import Image

    assert elg.MAX_IMAGE_PIXELS == Image.MAX_IMAGE_PIXELS
    data = header(0, 24, 100, 100) + b"\xff"
    monkeypatch.setattr(elg, "MAX_IMAGE_PIXELS", 9999)
    with pytest.raises(elg.Error):
        elg.decode(data)
    monkeypatch.setattr(elg, "MAX_IMAGE_PIXELS", None)
    assert elg.decode(data).width == 100


@pytest.mark.untrusted
@pytest.mark.parametrize("out", [None, numpy.zeros((5, 0, 4), numpy.uint8),
                                 numpy.zeros((0, 0, 4), numpy.uint8), numpy.zeros(0, numpy.uint8),
                                 bytearray(), bytearray(16)])
def test_a_zero_sided_image_decodes_to_nothing(out):
    image = elg.decode(exact(header(0, 32, 0, 5)), out=out)
    assert (image.width, image.height, image.pixels.nbytes) == (0, 5, 0)
    assert numpy.asarray(image).shape == (5, 0, 4)
    assert not image.faults()


def test_bad_arguments():
    data = (ROOT / "examples/badge.elg").read_bytes()
    with pytest.raises(ValueError, match="layout"):
        elg.decode(data, layout="ARGB")
    with pytest.raises(ValueError, match="max_pixels"):
        elg.decode(data, max_pixels=-1)
    with pytest.raises(FileNotFoundError):
        elg.decode("no/such/file.elg")
    with pytest.raises(TypeError):
        elg.read_info(12)


# Sprites, decoded with the GIL kept, and images large enough that other threads run meanwhile.
@pytest.mark.parametrize("width, height", [(23, 11), (300, 200)])
def test_threads_decode_at_once_as_one_thread_does(width, height):
    files = [make_file(form, depth, "filled", seed=seed, width=width, height=height)
             for form in (0, 1, 2) for depth in (24, 32) for seed in range(4)]
    expected = [elg.decode(f).pixels.tobytes() for f in files]
    with ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            got = list(pool.map(lambda f: elg.decode(f).pixels.tobytes(), files))
            assert got == expected


@pytest.mark.untrusted
def test_mutated_files_decode_or_raise():
    rng = random.Random(3)
    sound = [make_file(form, depth, "filled") for form in (0, 1, 2) for depth in (24, 32)]
    for _ in range(2000):
        data = bytearray(rng.choice(sound))
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        data = exact(data[: rng.randint(0, len(data))] if rng.random() < 0.3 else data)
        try:
            image = decode_quietly(data, layout=rng.choice(["RGBA", "BGRA"]),
                                   bottom_up=rng.random() < 0.5, max_pixels=1 << 20)
        except elg.Error as e:
            assert e.status in (elg.Status.TRUNCATED_HEADER, elg.Status.UNSUPPORTED_TYPE,
                                elg.Status.UNSUPPORTED_DEPTH, elg.Status.TOO_LARGE, None)
        else:
            assert image.pixels.nbytes == image.width * image.height * 4
        try:  # the same bytes as a `like` file for the encoder (alpha 0 over a 24-bit one)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", elg.AlphaDroppedWarning)
                elg.encode(exact(bytes(16)), 2, 2, like=data)
        except elg.Error as e:
            assert e.status != elg.Status.BUFFER_TOO_SMALL


def _bound(data):
    """What a reader may stop at: the header, the longest codes of its sides' payload."""
    info = elg.read_info(data)
    pixels = info.width * info.height
    return info.payload_offset + (4 * pixels + 24674 if info.depth == 24 else
                                  6 * pixels + 24674 + 2 + 8226)


class Endless(io.RawIOBase):
    """A pipe that gives `data` and then junk without end: reading it whole never returns."""

    def __init__(self, data):
        self.data, self.given = data, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.given > 64 << 20:
            raise AssertionError("read on and on through an endless stream")
        n = len(buffer)
        part = self.data[self.given:self.given + n]
        buffer[:len(part)] = part
        buffer[len(part):n] = b"\x07" * (n - len(part))
        self.given += n
        return n


def _large_files():
    """Files whose header or payload go past the first read of 64 KiB."""
    rng = numpy.random.default_rng(8)
    noise = elg.encode(rng.integers(0, 256, (180, 200, 4), numpy.uint8))
    chunks = header(2, 24, 3, 2, 1, 2, [(0x41, bytes(70000)), (0x42, b"x")]) + b"\x05" + bytes(18)
    return [noise, chunks]


SOUND_AND_BROKEN = [make_file(form, depth, end) for form in (0, 2) for depth in (24, 32)
                    for end in ENDINGS] + _large_files()


@pytest.mark.untrusted
@pytest.mark.parametrize("junk", [0, 100, 200000])
def test_paths_and_file_objects_give_what_the_whole_file_gives(tmp_path, junk):
    # Read only as far as the image can need: the same pixels, report and header as from the
    # whole file, whatever follows it; and never more than the bound from an endless pipe.
    path = tmp_path / "x.elg"
    for data in SOUND_AND_BROKEN:
        whole = data + bytes(range(256)) * (junk // 256) + b"\x11" * (junk % 256)
        path.write_bytes(whole)
        expected = decode_quietly(exact(whole))
        info = elg.read_info(exact(whole))
        # What follows a stream that ends early is read as its codes: the pipe's junk too.
        endless, piped = Endless(data), decode_quietly(exact(data + b"\x07" * _bound(data)))
        sources = [path, str(path), io.BytesIO(whole), open(path, "rb", buffering=0), endless]
        for source in sources:
            got, want = decode_quietly(source), piped if source is endless else expected
            assert (got.pixels.tobytes(), got.color, got.alpha) == \
                (want.pixels.tobytes(), want.color, want.alpha)
        assert endless.given <= max(_bound(data), 65536) * 2
        got = quietly_many([path, io.BytesIO(whole), Endless(data)])
        assert [(g.pixels.tobytes(), g.color, g.alpha) for g in got] == \
            [(w.pixels.tobytes(), w.color, w.alpha) for w in (expected, expected, piped)]
        assert elg.read_info(path) == info
        assert elg.read_info(io.BytesIO(whole)) == info
        # From a pipe only the bytes read are known: the header's fields are the file's.
        piped = elg.read_info(Endless(data))
        assert (piped.width, piped.height, piped.chunk_list) == (info.width, info.height,
                                                                 info.chunk_list)


def quietly_many(sources):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", elg.StreamWarning)
        return list(elg.decode_many(sources))


# Run in a process of its own with its address space limited: a read of the whole file (or of
# /dev/zero) fails there with MemoryError instead of taking the machine's memory.
HUGE = """
import errno, resource, sys, elg
resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))
huge = sys.argv[1]
calls = {
    "decode": lambda p: elg.decode(p).width,
    "read_info": lambda p: elg.read_info(p).width,
    "decode_many": lambda p: next(elg.decode_many([p])).width,
    "decode of a file object": lambda p: elg.decode(open(p, "rb")).width,
}
for name, call in calls.items():
    print(name, call(huge))
    try:
        call("/dev/zero")
    except OSError as e:
        print(name, e.errno == errno.ENODEV, e.strerror, e.filename)
    print(name, "RSS under 1 GB:", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < 1 << 20)
print("payload", elg.read_info(huge).payload_size)
"""


def test_a_huge_file_is_read_as_far_as_its_image_and_a_device_not_at_all(tmp_path):
    import subprocess
    import sys

    huge = tmp_path / "huge.elg"
    data = make_file(0, 32, "filled", width=16, height=12)
    with open(huge, "wb") as f:
        f.write(data)
        f.truncate(4 << 30)  # a sparse file of 4 GiB that holds a 16 x 12 image
    run = subprocess.run([sys.executable, "-P", "-c", HUGE, huge], capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    said = "is a device; elg reads files, pipes and terminals"
    lines = []
    for name in ("decode", "read_info", "decode_many", "decode of a file object"):
        lines += [f"{name} 16", f"{name} True {said} /dev/zero", f"{name} RSS under 1 GB: True"]
    assert run.stdout.splitlines() == lines + [f"payload {(4 << 30) - 8}"]
