#!/usr/bin/env python3
"""Speed of the Python package on the bench corpus, every figure measured side by side in one run
(the machine may be shared: compare the ratios, not the absolute times). Never run in CI.

    bash bench/fetch_corpus.sh; build/bench/bench/png_to_elg <corpus> build/bench/elgtool-corpus/elg
    <venv with elg installed>/bin/python bench/python_bench.py [--rounds N] [--jobs N]

1. Image.open(x).load() of the same images as ELG, PNG, BMP, TGA and WebP lossless (Pillow 9.4
   reads no QOI); MP/s over the portraits and the largest images of the corpus.
2. elg.decode against libelg's C elg_decode (build/default/libelg.so through ctypes, the GIL
   released as the extension does) on the images of 1 MP and more.
3. A folder to PNG with a thread pool (elg.decode, then Pillow's PNG writer at zlib level 1)
   against `elgtool decode -j N` (level 1, its default); and how elg.decode scales with threads.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from PIL import Image

import elg
import elg.pillow  # noqa: F401  (registers the format)

ROOT = Path(__file__).resolve().parents[1]


def best(rounds, run):
    """The fastest of `rounds` runs of `run()`, in seconds."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def elg_files(folder):
    return sorted(p for p in Path(folder).rglob("*.elg"))


def megapixels(infos):
    return sum(i.width * i.height for i in infos) / 1e6


def open_load(paths):
    def run():
        for p in paths:
            with Image.open(p) as im:
                im.load()

    return run


def pillow_formats(files, cache):
    """The same images as PNG, BMP, TGA and WebP lossless, written once by Pillow from the ELG."""
    kinds = {"PNG": {}, "BMP": {}, "TGA": {}, "WEBP": {"lossless": True, "method": 0}}
    cache.mkdir(parents=True, exist_ok=True)
    out = {k: [] for k in kinds}
    for i, f in enumerate(files):
        with Image.open(f) as im:
            im.load()
            for kind, options in kinds.items():
                path = cache / f"{i}.{kind.lower()}"
                if not path.exists():
                    im.save(path, format=kind, **options)
                out[kind].append(path)
    return out


class CDecoder:
    """libelg's elg_decode called straight, into buffers made once."""

    def __init__(self, library):
        self.lib = ctypes.CDLL(str(library))
        self.lib.elg_decode.restype = ctypes.c_int
        self.lib.elg_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                        ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
                                        ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]

    def prepare(self, data):
        info = elg.read_info(data)
        options = (ctypes.c_int * 4)(1, 0, 0, 0)  # RGBA, top-down, no limit (and padding)
        size = info.width * info.height * 4
        pixels = ctypes.create_string_buffer(size)
        work = ctypes.create_string_buffer(info.width * info.height)
        return data, options, pixels, size, info.width * 4, work

    def decode(self, prepared):
        data, options, pixels, size, stride, work = prepared
        status = self.lib.elg_decode(data, len(data), options, pixels, size, stride, work,
                                     len(work), None)
        assert status == 0


def folder_to_png_with_threads(files, source, target, jobs):
    """The README's script: each file opened through the plugin and saved by Pillow."""
    def one(path):
        out = target / path.relative_to(source).with_suffix(".png")
        out.parent.mkdir(parents=True, exist_ok=True)
        with Image.open(path) as im:
            im.save(out, compress_level=1)

    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, files))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elg", default=ROOT / "build/bench/elgtool-corpus/elg", type=Path)
    parser.add_argument("--elgtool", default=ROOT / "build/default/elgtool", type=Path)
    parser.add_argument("--libelg", default=ROOT / "build/default/libelg.so", type=Path)
    parser.add_argument("--rounds", default=5, type=int)
    parser.add_argument("--jobs", default=os.cpu_count(), type=int)
    args = parser.parse_args()
    files = elg_files(args.elg)
    if not files:
        sys.exit(f"no ELG files below {args.elg}: see the usage at the top of {__file__}")
    infos = {f: elg.read_info(f) for f in files}
    large = [f for f in files if infos[f].width * infos[f].height >= 1_000_000]
    portraits = [f for f in files if "/portraits/" in str(f)]
    print(f"corpus: {len(files)} files, {megapixels(infos.values()):.1f} MP; {len(portraits)}"
          f" portraits; {len(large)} images of 1 MP and more; {os.cpu_count()} cores, load"
          f" {os.getloadavg()[0]:.1f}")

    # 1. Image.open().load() by format.
    cache = ROOT / "build/bench/python-formats"
    cache.mkdir(parents=True, exist_ok=True)
    print("\n== Image.open(x).load(), Pillow", Image.__version__)
    print(f"{'set':<10} {'format':<6} {'MP/s':>8} {'/ELG':>6} {'file MB':>8}")
    for name, group in (("portraits", portraits), ("large", large)):
        mp = megapixels(infos[f] for f in group)
        formats = {"ELG": group, **pillow_formats(group, cache / name)}
        times = {k: best(args.rounds, open_load(v)) for k, v in formats.items()}
        for kind, t in times.items():
            size = sum(p.stat().st_size for p in formats[kind]) / 1e6
            print(f"{name:<10} {kind:<6} {mp / t:8.1f} {t / times['ELG']:6.2f} {size:8.1f}")

    # 2. The extension against the C call.
    print("\n== elg.decode against C elg_decode, images of 1 MP and more (ms a file, best of"
          f" {args.rounds * 4})")
    c = CDecoder(args.libelg)
    blobs = [f.read_bytes() for f in large]
    prepared = [c.prepare(b) for b in blobs]
    outs = [bytearray(infos[f].width * infos[f].height * 4) for f in large]
    rounds = args.rounds * 4
    def each(call, items):  # each result dropped before the next, as a conversion does
        def run():
            for item in items:
                call(*item)
        return run

    t_c, t_py, t_out = [], [], []
    for _ in range(rounds):  # interleaved, so that all three see the same load
        t_c.append(best(1, each(c.decode, [(p,) for p in prepared])))
        t_py.append(best(1, each(elg.decode, [(b,) for b in blobs])))
        t_out.append(best(1, each(lambda b, o: elg.decode(b, out=o), list(zip(blobs, outs)))))
    t_c, t_py, t_out = min(t_c), min(t_py), min(t_out)
    n = len(large)
    print(f"{'call':<34} {'ms':>8} {'/C':>6}")
    print(f"{'C elg_decode (ctypes)':<34} {t_c / n * 1e3:8.3f} {1:6.2f}")
    print(f"{'elg.decode(data)':<34} {t_py / n * 1e3:8.3f} {t_py / t_c:6.2f}")
    print(f"{'elg.decode(data, out=buffer)':<34} {t_out / n * 1e3:8.3f} {t_out / t_c:6.2f}")

    # 3. Threads: decoding alone, then a folder to PNG against elgtool.
    print("\n== elg.decode in memory with a thread pool: the whole corpus (mostly sprites of a few"
          " thousand pixels), and the portraits with the large images")
    print(f"{'set':<10} {'threads':>7} {'s':>8} {'MP/s':>8} {'speedup':>8}")
    for name, group in (("corpus", files), ("portraits", portraits + large)):
        data = [f.read_bytes() for f in group]
        mp = megapixels(infos[f] for f in group)
        t1 = None
        jobs = 1
        while True:
            with ThreadPoolExecutor(jobs) as pool:
                t = best(max(1, args.rounds // 2), lambda: list(pool.map(elg.decode, data)))
            t1 = t1 or t
            print(f"{name:<10} {jobs:7d} {t:8.3f} {mp / t:8.1f} {t1 / t:8.2f}")
            if jobs >= args.jobs:
                break
            jobs = min(jobs * 2, args.jobs)

    print("\n== to PNG: a thread pool in Python (the README's script) against elgtool decode -j N")
    print(f"{'set':<10} {'N':>3} {'python s':>9} {'elgtool s':>10} {'ratio':>6}")
    work = Path(tempfile.mkdtemp(prefix="python-bench-", dir=ROOT / "build/bench"))
    portrait_folder = args.elg / "data/core/images/portraits"
    try:
        for name, folder in (("corpus", args.elg), ("portraits", portrait_folder)):
            group = [f for f in files if f.is_relative_to(folder)]
            for jobs in sorted({1, 4, args.jobs}):
                def python_run():
                    shutil.rmtree(work / "py", ignore_errors=True)
                    folder_to_png_with_threads(group, folder, work / "py", jobs)

                def elgtool_run():
                    shutil.rmtree(work / "tool", ignore_errors=True)
                    subprocess.run([args.elgtool, "decode", "-q", "--to", "png", "-j", str(jobs),
                                    "-o", f"{work / 'tool'}/", folder], check=True)

                r = max(1, args.rounds // 2) if jobs > 1 or name != "corpus" else 1
                t_tool, t_python = [], []
                for _ in range(r):  # alternately, so that both see the same load
                    t_tool.append(best(1, elgtool_run))
                    t_python.append(best(1, python_run))
                print(f"{name:<10} {jobs:3d} {min(t_python):9.3f} {min(t_tool):10.3f}"
                      f" {min(t_python) / min(t_tool):6.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
