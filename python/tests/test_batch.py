"""elg.decode_many and elg.encode_many: the same results as the single calls, in order, on C++
threads; failures in their turn; lazy sources; stopping early."""

import io
import itertools
import os
import warnings

import numpy
import pytest

import elg
from conftest import exact
from elg_files import header, make_file
from test_encode import image

# Sprites and images large enough to take several parts of the workers' memory.
FILES = [make_file(form, depth, end, seed=seed, width=w, height=h)
         for (form, depth), end, seed, (w, h) in zip(
             itertools.cycle([(0, 24), (1, 32), (2, 32), (2, 24)]),
             itertools.cycle(["filled", "terminator"]), range(40),
             itertools.cycle([(23, 11), (1, 1), (300, 200), (64, 3)]))]


def quietly(call, *args, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", elg.StreamWarning)
        return call(*args, **options)


@pytest.mark.parametrize("threads", [1, 3, None])
def test_decode_many_gives_what_decode_gives_in_order(tmp_path, threads):
    paths = []
    for i, data in enumerate(FILES):
        paths.append(tmp_path / f"{i}.elg")
        paths[-1].write_bytes(data)
    for options in ({}, {"layout": "BGRA", "bottom_up": True}):
        # Paths (str and Path), buffers and file objects, mixed.
        sources = [[p, str(p), data, io.BytesIO(data)][i % 4] for i, (p, data) in
                   enumerate(zip(paths, FILES))]
        expected = [elg.decode(data, **options) for data in FILES]
        got = list(elg.decode_many(sources, threads=threads, **options))
        assert len(got) == len(expected)
        for a, b in zip(got, expected):
            assert a == b or (a.pixels.tobytes() == b.pixels.tobytes() and
                              (a.width, a.height, a.depth, a.color, a.alpha, a.layout) ==
                              (b.width, b.height, b.depth, b.color, b.alpha, b.layout))
            assert numpy.asarray(a).shape == (a.height, a.width, 4)


@pytest.mark.untrusted
def test_failures_come_in_their_turn(tmp_path):
    good = make_file(0, 32, "filled")
    sources = [good, tmp_path / "missing.elg", exact(b"\x89PNG\r\n\x1a\n" + bytes(8)), good,
               exact(header(0, 24, 4000, 3000) + b"\xff"), exact(make_file(0, 32, "ran_out")),
               tmp_path, good]
    got = quietly(lambda: list(elg.decode_many(sources, max_pixels=1000, errors="return")))
    kinds = [type(g).__name__ for g in got]
    assert kinds == ["Decoded", "FileNotFoundError", "Error", "Decoded", "Error", "Decoded",
                     "IsADirectoryError", "Decoded"]
    assert got[1].filename == str(tmp_path / "missing.elg")
    assert str(got[2]) == "not an ELG file: it starts like a PNG"
    assert str(got[4]) == "image too large (4000 x 3000, more than 1000 pixels)"
    # A stream fault warns as decode does, or under strict fails its file.
    with pytest.warns(elg.StreamWarning, match="colour plane ran out"):
        list(elg.decode_many(sources[5:6]))
    got = list(elg.decode_many(sources[3:6:2], strict=True, errors="return"))
    assert [type(g).__name__ for g in got] == ["Decoded", "Error"]
    # Without errors="return" the first failure ends the iteration, after what came before.
    results = elg.decode_many(sources)
    assert next(results).width == 23
    with pytest.raises(FileNotFoundError):
        next(results)
    with pytest.raises(StopIteration):
        next(results)
    # Something that is not a source at all is a TypeError in its turn, whatever `errors`.
    results = elg.decode_many([good, 12], errors="return")
    assert next(results).width == 23
    with pytest.raises(TypeError):
        next(results)


@pytest.mark.untrusted
def test_every_cut_of_a_file_through_a_batch():
    data = make_file(2, 32, "filled", "filled")
    cuts = [exact(data[:end]) for end in range(len(data) + 1)]
    got = quietly(lambda: list(elg.decode_many(cuts, errors="return", threads=4)))
    for cut, result in zip(cuts, got):
        try:
            expected = quietly(elg.decode, cut)
        except elg.Error as e:
            assert (str(result), result.status) == (str(e), e.status)
        else:
            assert result.pixels.tobytes() == expected.pixels.tobytes()


def test_sources_are_taken_lazily_and_breaking_off_stops():
    taken = []

    def sources():
        for i in itertools.count():
            taken.append(i)
            yield FILES[i % len(FILES)]

    results = elg.decode_many(sources(), threads=2)
    for _ in range(5):
        next(results)
    assert 5 <= len(taken) <= 5 + 2 * 64 + 1  # a few files for each thread ahead, no more
    results.close()  # as breaking off a for loop does: the workers stop
    with pytest.raises(ValueError, match="errors"):
        elg.decode_many(FILES, errors="ignore")
    with pytest.raises(ValueError, match="threads"):
        elg.decode_many(FILES, threads=-1)


@pytest.mark.parametrize("threads", [1, 4])
def test_encode_many_gives_what_encode_gives_in_order(threads):
    arrays = [image(h, w, c, opaque=o, seed=s) for s, ((h, w), c, o) in enumerate(
        itertools.product([(1, 1), (11, 23), (200, 300)], [3, 4], [False, True]))]
    like = header(2, 32, 3, 3, 11, 12, [(0x41, b"keep")]) + b"\xff"
    like24 = header(1, 24, 3, 3, 5, 6) + b"\xff"  # the original's depth, alpha dropped
    for options in ({}, {"level": 9}, {"form": "1", "aux1": 5}, {"like": like},
                    {"like": like24, "depth": 32}):
        expected = [elg.encode(a, **options) for a in arrays]
        assert list(elg.encode_many(arrays, threads=threads, **options)) == expected
    # An image with its own like file beside the others.
    items = [arrays[0], (arrays[4], like), arrays[8]]
    got = list(elg.encode_many(items, threads=threads))
    assert got == [elg.encode(arrays[0]), elg.encode(arrays[4], like=like), elg.encode(arrays[8])]
    assert [elg.read_info(g).form for g in got] == [0, 2, 0]
    assert [numpy.asarray(elg.decode(g)).shape[:2] for g in got] == [(1, 1), (11, 23), (200, 300)]


def test_encode_many_drops_alpha_over_a_24_bit_original_as_encode_does():
    like24 = header(1, 24, 3, 3, 5, 6) + b"\xff"
    arrays = [image(5, 7, 4, opaque=False, seed=1), image(5, 7, 4, opaque=True, seed=2)]
    with pytest.warns(elg.AlphaDroppedWarning) as said:
        got = list(elg.encode_many(arrays, like=like24))
    assert [str(w.message) for w in said] == [
        "alpha dropped: its original is 24-bit (depth=32 keeps it)"]
    with pytest.warns(elg.AlphaDroppedWarning):
        assert got == [elg.encode(a, like=like24) for a in arrays]
    assert [elg.read_info(g).depth for g in got] == [24, 24]


def test_encode_many_failures_and_breaking_off():
    arrays = [image(8, 8), image(8, 8)]
    got = list(elg.encode_many([arrays[0], (arrays[1], b"ELG")], errors="return"))
    assert got[0] == elg.encode(arrays[0])
    assert str(got[1]) == "truncated header (the file given as like)"
    with pytest.raises(elg.Error, match="invalid argument"):
        list(elg.encode_many(arrays, level=10))
    # Level 9 on large images: stopping after the first leaves the rest unencoded, at once.
    big = [image(1024, 1024, seed=s) for s in range(6)]
    results = elg.encode_many(big, level=9, threads=2)
    assert elg.decode(next(results)).width == 1024
    results.close()


# Ctrl-C while a batch works stops it, as it stops Python code: the wait for a result runs the
# main thread's signal handlers, and the workers stop once the iteration is left.
CHILD = """
import numpy, elg
pixels = numpy.random.default_rng(1).integers(0, 4, (2048, 2048, 4), numpy.uint8) * 60

def images():
    for n in range(8):
        if n == 1:
            print("started", flush=True)  # the first image is with the workers
        yield pixels

try:
    for data in elg.encode_many(images(), level=9, threads=2):  # tens of seconds in all
        pass
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
"""


def test_ctrl_c_stops_a_batch():
    import signal
    import subprocess
    import sys

    child = subprocess.Popen([sys.executable, "-P", "-c", CHILD], stdout=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "started\n"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (child.returncode, out) == (0, "interrupted\n")


def _decode_all_in_child():
    got = [image.pixels.tobytes() for image in quietly(lambda: list(elg.decode_many(FILES)))]
    raise SystemExit(0 if got == [quietly(elg.decode, f).pixels.tobytes() for f in FILES] else 1)


def test_workers_serve_one_batch_after_another_and_a_forked_child():
    # Workers outlive their batch to serve the next; a child forked meanwhile starts its own.
    import multiprocessing

    for threads in (2, 8, 2):
        assert len(list(quietly(lambda: elg.decode_many(FILES, threads=threads)))) == len(FILES)
    child = multiprocessing.get_context("fork").Process(target=_decode_all_in_child)
    child.start()
    child.join(120)
    assert child.exitcode == 0


@pytest.mark.parametrize("errors", ["raise", "return"])
@pytest.mark.parametrize("kind", ["decode", "encode"])
def test_a_failing_source_comes_after_every_result_taken_before_it(kind, errors):
    # As a plain loop over the source gives the three images before the walk's failure.
    arrays = [image(20 + n, 9, seed=n) for n in range(3)]
    items = FILES[:3] if kind == "decode" else arrays
    many = elg.decode_many if kind == "decode" else elg.encode_many

    def walk():
        yield from items
        raise PermissionError("a folder that may not be read")

    got = []
    with pytest.raises(PermissionError, match="may not be read"):
        for result in quietly(many, walk(), threads=2, errors=errors):
            got.append(result)
    if kind == "decode":
        assert [g.pixels.tobytes() for g in got] == \
            [quietly(elg.decode, f).pixels.tobytes() for f in items]
    else:
        assert got == [elg.encode(a) for a in arrays]


# Leaving a batch whose worker is blocked: on a FIFO that never gets a writer (in open), or on
# one whose writer sent a few bytes and went quiet (in read). Each case runs in a process of its
# own, which must print "left" and end (its blocked worker is left to the end of the process).
BLOCKED = """
import gc, os, sys, elg
fifo, data, case, how = sys.argv[1], open(sys.argv[2], "rb").read(), sys.argv[3], sys.argv[4]
if how == "slow":
    writer = os.open(fifo, os.O_RDWR)  # a writer that never closes: reads wait
    os.write(writer, data[:5])
# One worker takes the FIFO's job and the buffers queued behind it; three share them.
threads = 1 if case == "close" else 3
results = elg.decode_many([data, fifo] + [data] * 40, threads=threads)
if case == "break":
    for image in results:  # the first image, then out: the loop's end closes the iterator
        break
    del results
else:
    assert next(results).width == 23
if case == "close":
    results.close()
elif case == "gc":
    del results
    gc.collect()
print("left", flush=True)
"""


@pytest.mark.untrusted
@pytest.mark.parametrize("how", ["no writer", "slow"])
@pytest.mark.parametrize("case", ["break", "close", "gc"])
def test_leaving_a_batch_never_waits_for_a_blocked_worker(tmp_path, case, how):
    import subprocess
    import sys

    fifo, data = tmp_path / "blocked.elg", tmp_path / "sound.elg"
    os.mkfifo(fifo)
    data.write_bytes(make_file(0, 32, "filled"))
    run = subprocess.run([sys.executable, "-P", "-c", BLOCKED, fifo, data, case, how],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout, run.stderr) == (0, "left\n", "")


CTRL_C_ON_A_FIFO = """
import sys, elg
results = elg.decode_many([sys.argv[1]])
try:
    print("waiting", flush=True)
    next(results)
    print("decoded")
except KeyboardInterrupt:
    print("interrupted")
"""


def test_ctrl_c_stops_a_wait_for_a_blocked_worker(tmp_path):
    import signal
    import subprocess
    import sys

    fifo = tmp_path / "blocked.elg"
    os.mkfifo(fifo)
    child = subprocess.Popen([sys.executable, "-P", "-c", CTRL_C_ON_A_FIFO, fifo],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "waiting\n"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (child.returncode, out) == (0, "interrupted\n")


def _carried_into_a_child(results):
    import gc

    try:
        next(results)
    except RuntimeError as e:
        code = 0 if "before fork()" in str(e) else 2
    else:
        code = 3
    del results
    gc.collect()  # closing it in the child must not wait for the parent's threads either
    raise SystemExit(code)


@pytest.mark.parametrize("kind", ["decode", "encode"])
def test_an_iterator_carried_into_a_forked_child_raises_there(kind):
    import multiprocessing

    if kind == "decode":
        results = elg.decode_many([make_file(0, 32, "filled", width=500, height=400)] * 20,
                                  threads=2)
    else:
        results = elg.encode_many([image(300, 300, seed=s) for s in range(6)], level=9,
                                  threads=2)
    next(results)
    child = multiprocessing.get_context("fork").Process(target=_carried_into_a_child,
                                                        args=(results,))
    child.start()
    child.join(120)
    assert child.exitcode == 0
    assert len(list(results)) == (19 if kind == "decode" else 5)  # the parent's goes on
