#!/usr/bin/env python3
"""How the Python package uses the cores: one thread, a thread pool over elg.decode/elg.encode,
the batch calls elg.decode_many/elg.encode_many, and elgtool decode -j N on the same files on
tmpfs; where letting go of the GIL starts to pay; the Pillow path against elg.decode.

The corpus is made here, by elg.encode, from generated images (sprites with transparent
surroundings, backgrounds of 0.25, 1 and 4 MP), into a folder on tmpfs. Every figure is a median
of --rounds runs taken side by side, the ways interleaved, so that all see the same load (the
machine may be shared: the load average is printed beside each table). Never run in CI.

    <venv with elg installed>/bin/python python/bench/threads_bench.py [--rounds N] [--jobs N]
        [--elgtool build/default/elgtool] [--only threshold,decode,threads,encode,pillow,png]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy

import elg
from elg import _elg

ROOT = Path(__file__).resolve().parents[2]


def sprite(rng, height, width):
    """A sprite: a shaded blob with an outline on transparent surroundings, a few flat colours."""
    y, x = numpy.mgrid[0:height, 0:width]
    cy, cx = height / 2, width / 2
    r = ((y - cy) / (height / 2.2)) ** 2 + ((x - cx) / (width / 2.2)) ** 2
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    base = rng.integers(40, 200, 3)
    shade = numpy.clip(((x + y) // max(2, (width + height) // 8)), 0, 4)[..., None] * 12
    inside = r < 1
    pixels[inside, :3] = numpy.clip(base + shade, 0, 255)[inside]
    pixels[inside, 3] = 255
    pixels[(r >= 0.85) & inside, :3] = 20  # outline
    spots = rng.random((height, width)) < 0.03
    pixels[spots & inside, :3] = rng.integers(0, 256, 3)
    return pixels


def background(rng, height, width):
    """A background: gradients, flat shapes and a little noise, opaque."""
    y, x = numpy.mgrid[0:height, 0:width]
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    pixels[..., 0] = (x * 255 // width)
    pixels[..., 1] = (y * 255 // height)
    pixels[..., 2] = ((x + y) * 127 // (width + height)) + 64
    pixels[..., 3] = 255
    for _ in range(12):
        y0, x0 = rng.integers(0, height), rng.integers(0, width)
        h, w = rng.integers(height // 16, height // 3), rng.integers(width // 16, width // 3)
        pixels[y0:y0 + h, x0:x0 + w, :3] = rng.integers(0, 256, 3)
    noisy = rng.random((height, width)) < 0.1
    pixels[noisy, :3] = (pixels[noisy, :3] // 2 + rng.integers(0, 128, (noisy.sum(), 3))) & 0xFF
    return pixels


def make_corpus(folder, sprites):
    """The sets, each a folder of ELG files made by elg.encode: {name: [paths]}."""
    rng = numpy.random.default_rng(2024)
    sets = {
        "sprites": [sprite(rng, *rng.integers(12, 97, 2)) for _ in range(sprites)],
        "0.25 MP": [background(rng, 512, 512) for _ in range(48)],
        "1 MP": [background(rng, 1024, 1024) for _ in range(24)],
        "4 MP": [background(rng, 2048, 2048) for _ in range(15)],  # one for each core here
    }
    out = {}
    for name, images in sets.items():
        where = folder / name.replace(" ", "").replace(".", "_")
        where.mkdir(parents=True, exist_ok=True)
        paths = []
        for i, pixels in enumerate(images):
            path = where / f"{i:05d}.elg"
            path.write_bytes(elg.encode(pixels))
            paths.append(path)
        out[name] = paths
    return out


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def medians(rounds, ways):
    """{name: median seconds} of `rounds` runs of each of `ways` ({name: run}), interleaved."""
    times = {name: [] for name in ways}
    for _ in range(rounds):
        for name, run in ways.items():
            times[name].append(timed(run))
    return {name: statistics.median(t) for name, t in times.items()}


def load():
    return f"load {os.getloadavg()[0]:.1f}"


def drain(results):
    """Takes every result and drops it at once, as a conversion does (keeping them all would
    measure the memory they hold, not the work)."""
    for _ in results:
        pass


def pool_map(pool, call, items):
    return lambda: drain(pool.map(call, items))


def loop(call, items):
    def run():
        for item in items:
            call(item)
    return run


def threshold(rounds, jobs):
    """Where letting go of the GIL pays: a pool of `jobs` threads over images of each size, the
    GIL kept and let go, against one thread."""
    print(f"\n== where letting go of the GIL pays: {jobs} threads over 2048 images of each size,"
          f" ms (median of {rounds}); {load()}")
    print(f"{'call':<7} {'pixels':>7} {'1 thread':>9} {'pool, kept':>11} {'pool, let go':>13}"
          f" {'kept/1':>7} {'let go/1':>9}")
    rng = numpy.random.default_rng(7)
    before = _elg.release_pixels(-1, -1)
    with ThreadPoolExecutor(jobs) as pool:
        sides = {"decode": (16, 32, 64, 96, 128, 160, 192, 224, 256, 384),
                 "encode": (8, 16, 24, 32, 40, 48, 56, 64, 96)}
        for kind in ("decode", "encode"):
            for side in sides[kind]:
                count = 2048 if side <= 64 else 2048 * 64 * 64 // (side * side)
                images = [sprite(rng, side, side) for _ in range(count)]
                if kind == "decode":
                    items, call = [elg.encode(p) for p in images], elg.decode
                else:
                    items, call = images, elg.encode

                def mode(release, run):
                    def go():
                        _elg.release_pixels(*((0 if release else 1 << 40,) * 2))
                        run()
                    return go

                t = medians(rounds, {
                    "one": mode(False, loop(call, items)),
                    "kept": mode(False, pool_map(pool, call, items)),
                    "let go": mode(True, pool_map(pool, call, items)),
                })
                scale = 2048 / count * 1e3
                print(f"{kind:<7} {side * side:7d} {t['one'] * scale:9.2f} {t['kept'] * scale:11.2f}"
                      f" {t['let go'] * scale:13.2f} {t['kept'] / t['one']:7.2f}"
                      f" {t['let go'] / t['one']:9.2f}")
        # The floor under any pool of Python threads: its own cost for an item that does
        # nothing, against a loop.
        items = list(range(2048))
        t = medians(rounds, {"loop": loop(lambda _: None, items),
                             "pool": pool_map(pool, lambda _: None, items)})
        print(f"a function that does nothing, µs an item: loop {t['loop'] / 2048 * 1e6:.2f},"
              f" pool of {jobs} threads {t['pool'] / 2048 * 1e6:.2f}")
    _elg.release_pixels(*before)


def always_let_go(run):
    """`run` with the GIL let go for every image, whatever its size."""
    def go():
        before = _elg.release_pixels(0, 0)
        try:
            run()
        finally:
            _elg.release_pixels(*before)
    return go


def megapixels(paths):
    return sum(i.width * i.height for i in map(elg.read_info, paths)) / 1e6


def decode_table(sets, rounds, jobs, elgtool, work):
    print(f"\n== decoding, MP/s (median of {rounds}); files on tmpfs, {jobs} threads; {load()}")
    print("pool: a ThreadPoolExecutor over elg.decode; let go: the GIL let go for every image,"
          " as 1.3.0 did; many: decode_many(paths), (b) of buffers; tool: elgtool decode --to bmp")
    print(f"{'set':<8} {'files':>6} {'MP':>7} {'1 thread':>9} {'pool':>8} {'let go':>7}"
          f" {'many':>8} {'many(b)':>8} {'tool -j1':>9} {'tool -jN':>9} {'pool/1':>7}"
          f" {'many/1':>7} {'many/tool':>9}")
    with ThreadPoolExecutor(jobs) as pool:
        for name, paths in sets.items():
            mp = megapixels(paths)
            blobs = [p.read_bytes() for p in paths]
            out = work / "out"

            def tool(j):
                def run():
                    shutil.rmtree(out, ignore_errors=True)
                    subprocess.run([elgtool, "decode", "-q", "--no-progress", "--to", "bmp", "-j",
                                    str(j), "--output-dir", out, paths[0].parent], check=True)
                return run

            t = medians(rounds, {
                "one": loop(elg.decode, blobs),
                "pool": pool_map(pool, elg.decode, blobs),
                "pool, let go": always_let_go(pool_map(pool, elg.decode, blobs)),
                "many": lambda: drain(elg.decode_many(paths, threads=jobs)),
                "many(b)": lambda: drain(elg.decode_many(blobs, threads=jobs)),
                "tool1": tool(1),
                "tool": tool(jobs),
            })
            shutil.rmtree(out, ignore_errors=True)
            r = {k: mp / v for k, v in t.items()}
            print(f"{name:<8} {len(paths):6d} {mp:7.1f} {r['one']:9.0f} {r['pool']:8.0f}"
                  f" {r['pool, let go']:7.0f} {r['many']:8.0f} {r['many(b)']:8.0f} {r['tool1']:9.0f} {r['tool']:9.0f}"
                  f" {r['pool'] / r['one']:7.2f} {r['many'] / r['one']:7.2f}"
                  f" {r['many'] / r['tool']:9.2f}")


def threads_table(sets, rounds, jobs):
    """decode_many and a thread pool over elg.decode against the number of threads."""
    counts = sorted({1, 2, 4, 8, jobs})
    print(f"\n== decoding against threads, MP/s (median of {rounds}); {load()}")
    print(f"{'set':<8} {'way':<6} " + " ".join(f"{n:>6}" for n in counts))
    for name in ("sprites", "1 MP"):
        paths = sets[name]
        mp = megapixels(paths)
        blobs = [p.read_bytes() for p in paths]
        pools = {n: ThreadPoolExecutor(n) for n in counts}
        ways = {}
        for n in counts:
            ways[f"pool {n}"] = pool_map(pools[n], elg.decode, blobs)
            ways[f"many {n}"] = lambda n=n: drain(elg.decode_many(paths, threads=n))
        t = medians(rounds, ways)
        for way in ("pool", "many"):
            print(f"{name:<8} {way:<6} " + " ".join(f"{mp / t[f'{way} {n}']:6.0f}" for n in counts))
        for pool in pools.values():
            pool.shutdown()


def encode_table(sets, rounds, jobs):
    print(f"\n== encoding (default level), MP/s (median of {rounds}); {jobs} threads; {load()}")
    print(f"{'set':<8} {'MP':>7} {'1 thread':>9} {'pool':>8} {'let go':>7} {'many':>8}"
          f" {'pool/1':>7} {'many/1':>7}")
    with ThreadPoolExecutor(jobs) as pool:
        for name, paths in sets.items():
            arrays = list(elg.decode_many(paths))
            arrays = [numpy.asarray(a) for a in arrays]
            mp = sum(a.shape[0] * a.shape[1] for a in arrays) / 1e6
            t = medians(rounds, {
                "one": loop(elg.encode, arrays),
                "pool": pool_map(pool, elg.encode, arrays),
                "pool, let go": always_let_go(pool_map(pool, elg.encode, arrays)),
                "many": lambda: drain(elg.encode_many(arrays, threads=jobs)),
            })
            r = {k: mp / v for k, v in t.items()}
            print(f"{name:<8} {mp:7.1f} {r['one']:9.0f} {r['pool']:8.0f}"
                  f" {r['pool, let go']:7.0f} {r['many']:8.0f}"
                  f" {r['pool'] / r['one']:7.2f} {r['many'] / r['one']:7.2f}")


def pillow_table(sets, rounds):
    from PIL import Image

    import elg.pillow  # noqa: F401  (registers the format)

    print(f"\n== the Pillow path, one thread, µs a file (median of {rounds}); {load()}")
    print(f"{'set':<8} {'elg.decode':>11} {'open+load':>10} {'ELG only':>9} {'open/dec':>9}"
          f" {'only/dec':>9}")

    def open_load(paths, formats=None):
        def run():
            for p in paths:
                with Image.open(p, formats=formats) as im:
                    im.load()
        return run

    for name, paths in sets.items():
        t = medians(rounds, {
            "decode": loop(elg.decode, paths),
            "open": open_load(paths),
            "only": open_load(paths, ["ELG"]),
        })
        n = len(paths) / 1e6
        print(f"{name:<8} {t['decode'] / n:11.1f} {t['open'] / n:10.1f} {t['only'] / n:9.1f}"
              f" {t['open'] / t['decode']:9.2f} {t['only'] / t['decode']:9.2f}")


def folder_to_png_pool(paths, out, jobs):
    """The README's old way: a thread pool, each file opened through the plugin and saved."""
    from PIL import Image

    import elg.pillow  # noqa: F401

    def one(path):
        with Image.open(path) as im:
            im.save(out / path.with_suffix(".png").name, compress_level=1)

    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(one, paths))


def folder_to_png_many(paths, out, jobs):
    """The README's way: decode_many in C++ threads, Pillow's PNG writer (which lets other
    threads run) in a thread pool, a bounded number of images waiting."""
    import collections

    from PIL import Image

    def save(path, image):
        im = Image.frombuffer("RGBA", (image.width, image.height), image.pixels, "raw", "RGBA",
                              0, 1)
        im = im if image.depth == 32 else im.convert("RGB")
        im.save(out / path.with_suffix(".png").name, compress_level=1)

    with ThreadPoolExecutor(jobs) as pool:
        waiting = collections.deque()
        for path, image in zip(paths, elg.decode_many(paths)):
            waiting.append(pool.submit(save, path, image))
            if len(waiting) > 4 * jobs:
                waiting.popleft().result()
        for saving in waiting:
            saving.result()


def png_table(sets, rounds, jobs, elgtool, work):
    print(f"\n== a folder to PNG (zlib level 1), s (median of {rounds}); tmpfs, {jobs} threads;"
          f" {load()}")
    print(f"{'set':<8} {'files':>6} {'pool+plugin':>12} {'many+pool':>10} {'elgtool':>8}"
          f" {'many/tool':>10}")
    out = work / "png"
    for name, paths in sets.items():
        def fresh(run):
            def go():
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir()
                run()
            return go

        t = medians(rounds, {
            "pool": fresh(lambda: folder_to_png_pool(paths, out, jobs)),
            "many": fresh(lambda: folder_to_png_many(paths, out, jobs)),
            "tool": fresh(lambda: subprocess.run(
                [elgtool, "decode", "-q", "--no-progress", "--to", "png", "--level", "1", "-j",
                 str(jobs), "--output-dir", out, paths[0].parent], check=True)),
        })
        print(f"{name:<8} {len(paths):6d} {t['pool']:12.3f} {t['many']:10.3f} {t['tool']:8.3f}"
              f" {t['many'] / t['tool']:10.2f}")
    shutil.rmtree(out, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elgtool", default=ROOT / "build/default/elgtool", type=Path)
    parser.add_argument("--rounds", default=5, type=int)
    parser.add_argument("--jobs", default=os.cpu_count(), type=int)
    parser.add_argument("--sprites", default=4000, type=int)
    parser.add_argument("--work", default=Path("/dev/shm") / f"elg-threads-bench-{os.getuid()}",
                        type=Path)
    parser.add_argument("--only", default="threshold,decode,threads,encode,pillow,png")
    args = parser.parse_args()
    parts = args.only.split(",")
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    try:
        sets = make_corpus(args.work / "corpus", args.sprites)
        print(f"{os.cpu_count()} cores, {load()}; elg {elg.__version__}; corpus made by"
              f" elg.encode in {args.work}:")
        for name, paths in sets.items():
            size = sum(p.stat().st_size for p in paths) / 1e6
            print(f"  {name:<8} {len(paths):5d} files, {megapixels(paths):6.1f} MP, {size:6.1f} MB")
        if "threshold" in parts:
            threshold(args.rounds, args.jobs)
        if "decode" in parts:
            decode_table(sets, args.rounds, args.jobs, args.elgtool, args.work)
        if "threads" in parts:
            threads_table(sets, args.rounds, args.jobs)
        if "encode" in parts:
            encode_table(sets, args.rounds, args.jobs)
        if "pillow" in parts:
            pillow_table(sets, args.rounds)
        if "png" in parts:
            png_table(sets, args.rounds, args.jobs, args.elgtool, args.work)
    finally:
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
