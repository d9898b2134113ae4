import warnings

import numpy
import pytest
from PIL import Image

import elg
from conftest import ROOT, exact
from elg_files import header


def image(height, width, channels=4, opaque=False, seed=0):
    rng = numpy.random.default_rng(seed)
    # Flat runs and noise, so that every kind of code is in play.
    pixels = rng.integers(0, 4, (height, width, channels), numpy.uint8) * 60
    noise = rng.integers(0, 256, (height - height // 2, width // 2, channels))
    pixels[height // 2 :, : width // 2] = noise
    if channels == 4 and opaque:
        pixels[..., 3] = 255
    return pixels


def decoded(data, **options):
    return numpy.asarray(elg.decode(data, **options))


def with_alpha(rgb):
    return numpy.concatenate([rgb, numpy.full(rgb.shape[:2] + (1,), 255, numpy.uint8)], axis=2)


@pytest.mark.parametrize("shape", [(1, 1), (1, 300), (300, 1), (37, 53), (64, 64)])
@pytest.mark.parametrize("channels", [3, 4])
def test_arrays_round_trip(shape, channels):
    pixels = image(*shape, channels)
    got = decoded(elg.encode(pixels))
    assert numpy.array_equal(got, pixels if channels == 4 else with_alpha(pixels))


@pytest.mark.parametrize("view", [
    lambda a: a[:, ::2],  # columns skipped
    lambda a: a[::-1],  # rows upside down: negative strides
    lambda a: a[:, ::-1],
    lambda a: numpy.asfortranarray(a),
    lambda a: a.transpose(1, 0, 2),
    lambda a: numpy.concatenate([a, a], axis=2)[..., :4],  # pixels 8 bytes apart
    lambda a: numpy.concatenate([a, a], axis=1)[:, :a.shape[1]],  # padded rows
    lambda a: a[3:-2, 5:-1, :3],
])
def test_arrays_of_any_strides_round_trip(view):
    pixels = view(image(40, 30))
    assert not pixels.flags.c_contiguous or pixels.base is not None
    expected = pixels if pixels.shape[2] == 4 else with_alpha(pixels)
    assert numpy.array_equal(decoded(elg.encode(pixels)), expected)


def test_depth_level_and_layout():
    opaque, alpha = image(20, 30, opaque=True), image(20, 30)
    assert elg.read_info(elg.encode(opaque)).depth == 24
    assert elg.read_info(elg.encode(alpha)).depth == 32
    assert elg.read_info(elg.encode(opaque, depth=32)).depth == 32
    # Depth 24 drops alpha: what decodes is the colour with alpha 255.
    assert numpy.array_equal(decoded(elg.encode(alpha, depth=24)), with_alpha(alpha[..., :3]))
    for level in range(1, 10):
        assert numpy.array_equal(decoded(elg.encode(alpha, level=level)), alpha)
    bgra = elg.encode(alpha, layout="BGRA", bottom_up=True)
    assert numpy.array_equal(decoded(bgra, layout="BGRA", bottom_up=True), alpha)
    assert numpy.array_equal(decoded(bgra), alpha[::-1, :, [2, 1, 0, 3]])


@pytest.mark.untrusted
def test_flat_buffers_with_sides_and_stride():
    pixels = image(7, 5)
    for flat in (pixels.tobytes(), bytearray(pixels.tobytes()), exact(pixels.tobytes())):
        assert numpy.array_equal(decoded(elg.encode(flat, 5, 7)), pixels)
    padded = numpy.zeros((7, 6, 4), numpy.uint8)
    padded[:, :5] = pixels
    # The last row needs no padding: the buffer may end at its last pixel.
    unpadded_end = exact(padded.tobytes()[:-4])
    assert numpy.array_equal(decoded(elg.encode(unpadded_end, 5, 7, stride=24)), pixels)
    with pytest.raises(elg.Error, match="too small") as raised:
        elg.encode(exact(pixels.tobytes()[:-1]), 5, 7)
    assert raised.value.status == elg.Status.BUFFER_TOO_SMALL
    with pytest.raises(elg.Error, match="too small"):
        elg.encode(pixels.tobytes(), 5, 7, stride=16)
    with pytest.raises(TypeError, match="both"):
        elg.encode(pixels.tobytes(), 5)
    # The buffer is checked against the sides before any memory is taken (under ASan, the
    # 17 GB that these sides would need would abort the process).
    for flat, w, h, row in [(bytes(64), 65535, 65535, None), (bytes(64), 65535, 65535, 1 << 62),
                            (bytes(64), 4, 4, (1 << 63) - 1), (bytes(63), 4, 4, None)]:
        with pytest.raises(elg.Error, match="^buffer too small$") as raised:
            elg.encode(exact(flat), w, h, stride=row)
        assert raised.value.status == elg.Status.BUFFER_TOO_SMALL
    with pytest.raises(TypeError, match="width and height"):
        elg.encode(pixels.tobytes())


@pytest.mark.parametrize("mode", ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "RGBa", "CMYK",
                                  "YCbCr", "LAB", "HSV", "I", "I;16", "F"])
def test_pillow_images_of_every_mode_round_trip(mode):
    if mode == "I;16":  # Pillow makes it only from 16-bit samples
        source = Image.fromarray(image(9, 13)[..., 0].astype(numpy.uint16) * 257)
        assert source.mode == mode
    else:
        source = Image.fromarray(image(9, 13)).convert(mode)
    assert numpy.array_equal(decoded(elg.encode(source)), numpy.asarray(source.convert("RGBA")))


def test_a_pillow_image_keeps_its_own_order():
    source = Image.fromarray(image(9, 13))
    got = decoded(elg.encode(source, layout="BGRA", bottom_up=True))
    assert numpy.array_equal(got, numpy.asarray(source))


def test_a_palette_with_transparency_keeps_it():
    source = Image.fromarray(image(9, 13, 3)).convert("P")
    source.info["transparency"] = 0
    got = decoded(elg.encode(source))
    assert (got[..., 3] == 0).any()
    assert numpy.array_equal(got, numpy.asarray(source.convert("RGBA")))


def test_header_forms_aux_fields_and_like():
    pixels = image(10, 12)
    assert elg.read_info(elg.encode(pixels)).form == 0
    info = elg.read_info(elg.encode(pixels, form=1, aux1=65535, aux2=3))
    assert (info.form, info.aux1, info.aux2) == (1, 65535, 3)
    chunks = [(0x41, b"keep me"), (0x7F, b"")]
    original = header(2, 32, 3, 3, 11, 12, chunks) + b"\xff"
    again = elg.encode(pixels, like=original)
    info = elg.read_info(again)
    fields = (info.form, info.width, info.height, info.aux1, info.aux2, info.chunks)
    assert fields == (2, 12, 10, 11, 12, 2)
    assert again[: info.payload_offset] == header(2, 32, 12, 10, 11, 12, chunks)
    assert numpy.array_equal(decoded(again), pixels)
    with_bytes = header(1, 24, 3, 3, 5, 6).replace(b"ELG", b"XYZ")
    with pytest.warns(elg.AlphaDroppedWarning):  # 24-bit originals
        assert elg.encode(pixels, like=with_bytes)[:3] == b"XYZ"
        info = elg.read_info(elg.encode(pixels, like=ROOT / "examples/stripes.elg"))
    stripes = elg.read_info(ROOT / "examples/stripes.elg")
    assert (info.form, info.chunks) == (2, stripes.chunks)
    assert info.payload_offset == stripes.payload_offset


@pytest.mark.parametrize("like_depth, depth, opaque, written, warned", [
    (24, None, False, 24, True),  # the original's depth: alpha dropped, said so
    (24, None, True, 24, False),
    (24, 32, False, 32, False),  # depth=32 keeps it
    (32, None, True, 32, False),  # a 32-bit original stays 32-bit for an opaque edit
    (32, 24, False, 24, False),  # asked for: no warning, as without like
])
def test_like_keeps_its_depth_as_elgtool_does(like_depth, depth, opaque, written, warned):
    pixels = image(6, 5, opaque=opaque)
    like = header(1, like_depth, 5, 6, 7, 8) + b"\xff"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        data = elg.encode(pixels, like=like, depth=depth)
    said = [str(w.message) for w in caught if issubclass(w.category, elg.AlphaDroppedWarning)]
    words = "alpha dropped: its original is 24-bit (depth=32 keeps it)"
    assert said == ([words] if warned else [])
    assert elg.read_info(data).depth == written
    want = pixels.copy()
    if written == 24:
        want[..., 3] = 255
    assert numpy.array_equal(decoded(data), want)


@pytest.mark.untrusted
@pytest.mark.parametrize("arguments, status", [
    (dict(form=3), elg.Status.INVALID_ARGUMENT),
    (dict(aux1=70000, form=1), elg.Status.INVALID_ARGUMENT),
    (dict(aux2=1), elg.Status.INVALID_ARGUMENT),  # aux fields need a long form
    (dict(aux1=-1, form=1), elg.Status.INVALID_ARGUMENT),
    (dict(level=10), elg.Status.INVALID_ARGUMENT),
    (dict(depth=16), elg.Status.INVALID_ARGUMENT),
    (dict(like=b"ELG"), elg.Status.TRUNCATED_HEADER),
    (dict(like=b"ELG\x07\x01\x00\x01\x00"), elg.Status.UNSUPPORTED_TYPE),
    (dict(like=b"ELG\x02\x20\x01\x00\x01\x00\x00\x00\x00\x00\x41\xff\x00\x00\x00"),
     elg.Status.INVALID_ARGUMENT),  # a chunk list that does not end inside it
])
def test_refused_options(arguments, status):
    with pytest.raises(elg.Error) as raised:
        elg.encode(image(4, 4), **arguments)
    assert raised.value.status == status


LIKE = header(2, 32, 3, 3, 11, 12)[:-1]  # a form 2 header, its chunk list to follow


@pytest.mark.untrusted
@pytest.mark.parametrize("like, words", [
    (LIKE, "the like file's chunk list is cut: the file ends at byte 13, before the byte 0 that ends the list"),
    (LIKE + b"\x41\x09\x00", "the like file's chunk list is cut: the file ends at byte 16, before the byte 0 that ends the list"),
    (LIKE + b"\x41\x08\x00\x00\x00ab", "the like file's chunk list is cut: the file ends at byte 20, before the byte 0 that ends the list"),
    (LIKE + b"\x41\x04\x00\x00\x00\x42\x08\x00\x00\x00abcd", "the like file's chunk list is cut: the file ends at byte 27, before the byte 0 that ends the list"),
    (LIKE + b"\x41\x03\x00\x00\x00\x00\xff",
     "the like file's chunk list is bad: the chunk at byte 13 has a length of 3, less than its own"
     " 4 bytes"),
    (b"ELG", "truncated header (the file given as like)"),
    (b"\x89PNG\r\n\x1a\n" + bytes(8), "not an ELG file: it starts like a PNG (the file given as like)"),
])
def test_a_like_file_that_cannot_serve_says_why(like, words):
    for encode in (lambda: elg.encode(image(4, 4), like=exact(like)),
                   lambda: next(elg.encode_many([image(4, 4)], like=exact(like))),
                   lambda: next(elg.encode_many([(image(4, 4), exact(like))]))):
        with pytest.raises(elg.Error) as raised:
            encode()
        assert str(raised.value) == words


def test_forms_by_elgtools_names():
    pixels = image(4, 4)
    for name, number in (("short", 0), ("1", 1), ("2", 2)):
        info = elg.read_info(elg.encode(pixels, form=name, aux1=3 if number else 0))
        assert (info.form, info.form_name) == (number, name)
        assert elg.encode(pixels, form=name) == elg.encode(pixels, form=number)
    with pytest.raises(ValueError, match="form"):
        elg.encode(pixels, form="long")


def test_wrong_arrays():
    with pytest.raises(TypeError, match="uint8"):
        elg.encode(numpy.zeros((4, 4, 4), numpy.uint16))
    with pytest.raises(TypeError, match="uint8"):
        elg.encode(numpy.zeros((4, 4, 4), numpy.float32))
    with pytest.raises(TypeError, match="uint8"):
        elg.encode(numpy.zeros((4, 4, 4), numpy.int8))
    for shape in [(4, 4), (4, 4, 2), (4, 4, 5), (2, 4, 4, 4), (0,)]:
        with pytest.raises((ValueError, TypeError), match="shape|width and height"):
            elg.encode(numpy.zeros(shape, numpy.uint8))
    with pytest.raises(elg.Error) as raised:
        elg.encode(numpy.zeros((1, 70000, 4), numpy.uint8))
    assert raised.value.status == elg.Status.INVALID_ARGUMENT
    with pytest.raises(TypeError):
        elg.encode("pixels")


# Ctrl-C during a long encoding stops it inside elg.encode, as it stops Python code.
CHILD = """
import sys, traceback, numpy, elg
pixels = numpy.random.default_rng(1).integers(0, 4, (2048, 2048, 4), numpy.uint8) * 60
print("encoding", flush=True)
try:
    elg.encode(pixels, level=9)  # some seconds
    print("finished")
except KeyboardInterrupt:
    frames = traceback.extract_tb(sys.exc_info()[2])
    print("interrupted in", frames[-1].name, frames[-1].filename.endswith("__init__.py"))
"""


def test_ctrl_c_stops_a_long_encoding():
    import signal
    import subprocess
    import sys
    import time

    child = subprocess.Popen([sys.executable, "-P", "-c", CHILD], stdout=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "encoding\n"
        time.sleep(0.5)  # well inside the encoding, which takes seconds
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    assert (child.returncode, out) == (0, "interrupted in encode True\n")


def test_an_encoding_on_another_thread_is_not_interrupted():
    from concurrent.futures import ThreadPoolExecutor

    pixels = image(64, 64)
    with ThreadPoolExecutor(2) as pool:
        files = list(pool.map(lambda _: elg.encode(pixels, level=9), range(2)))
    assert files == [elg.encode(pixels, level=9)] * 2
