"""Python's Wand (ImageMagick's MagickWand) reads ELG files through the coder on
MAGICK_CODER_MODULE_PATH: the reader cases, from a file and from bytes, against the
reference decoders, and writes one back that keeps its header.

    wand_check.py MAKE_READER_CASES FOLDER
"""
import os
import pathlib
import subprocess
import sys
import warnings

try:
    from wand.image import Image
except ImportError:
    print("Wand not found: apt-get install python3-wand")
    sys.exit(1 if os.environ.get("ELG_REQUIRE_ALL") == "1" else 77)


def main():
    # Damaged streams among the cases warn, as they must; the pixels are what is checked.
    warnings.simplefilter("ignore")
    make_cases, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    # The sanitized build's make_reader_cases has its runtime linked in: none preloaded.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([make_cases, str(folder)], check=True, env=env)
    cases = sorted(folder.glob("case_*.elg"))
    failed = 0
    for path in cases:
        width, height = map(int, path.with_suffix(".size").read_text().split())
        bgra = path.with_suffix(".bgra").read_bytes()
        file = path.read_bytes()
        depth = file[3] if file[3] in (24, 32) else file[4]
        want = bytearray()
        for i in range(0, len(bgra), 4):
            b, g, r, a = bgra[i:i + 4]
            want += bytes((r, g, b, a if depth == 32 else 255))
        for source in ("file", "blob"):
            if source == "file":
                image = Image(filename=str(path))
            else:
                image = Image(blob=path.read_bytes(), format="elg")
            with image:
                image.depth = 8
                got = image.make_blob("RGBA")
                ok = (image.width, image.height) == (width, height) and got == bytes(want)
                if not ok:
                    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), None)
                    print(f"{path.name} from a {source}: not the reference's pixels "
                          f"({image.width}x{image.height}, {len(got)} bytes, first difference at {at})")
                    failed += 1
    with Image(filename=str(cases[1])) as image:
        header = image.metadata.get("elg:header")
        image.flip()
        image.save(filename=str(folder / "flipped.elg"))
    written = (folder / "flipped.elg").read_bytes()
    if header is None or written[: len(header) // 2].hex() != header:
        print(f"the written file does not keep the header {header}")
        failed += 1
    print(f"{len(cases) * 2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
