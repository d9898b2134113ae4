"""The README's Python examples, run as they are written on files made here."""

import re
import subprocess
import sys

import numpy

import elg
from conftest import ROOT
from test_encode import image


def readme_block(marker):
    """The README's Python block that holds `marker`."""
    text = (ROOT / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    [block] = [b for b in blocks if marker in b]
    return block


def test_the_folder_to_png_script_writes_to_its_output_folder_only(tmp_path):
    from PIL import Image

    game, out = tmp_path / "game", tmp_path / "png"
    (game / "Hats").mkdir(parents=True)
    arrays = {"Hats/cap.elg": image(9, 7, 4, seed=1), "tile.elg": image(5, 6, 3, seed=2)}
    for name, pixels in arrays.items():
        (game / name).write_bytes(elg.encode(pixels))
    before = sorted(p.relative_to(game) for p in game.rglob("*"))
    script = tmp_path / "to_png.py"
    script.write_text(readme_block("rglob"))
    subprocess.run([sys.executable, "-P", script, game, out], check=True)
    assert sorted(p.relative_to(game) for p in game.rglob("*")) == before
    for name, pixels in arrays.items():
        with Image.open(out / name.replace(".elg", ".png")) as im:
            expected = numpy.asarray(elg.decode(game / name))[..., : len(im.mode)]
            assert numpy.array_equal(numpy.asarray(im), expected)


def test_the_encode_many_example_keeps_alpha(tmp_path, monkeypatch):
    (tmp_path / "cg").mkdir()
    soft = image(12, 10, 4, seed=3)  # soft alpha
    opaque = image(8, 8, 3, seed=4)  # a 24-bit sprite: alpha 255, which must stay
    for name, pixels in (("a", soft), ("b", opaque)):
        (tmp_path / "cg" / f"{name}.elg").write_bytes(elg.encode(pixels))
    monkeypatch.chdir(tmp_path)
    exec(compile(readme_block("encode_many(edited)"), "README.md", "exec"), {})
    for name, pixels in (("a", soft), ("b", opaque)):
        got = numpy.asarray(elg.decode(tmp_path / "cg" / f"{name}.elg"))
        assert numpy.array_equal(got[..., :3], 255 - pixels[..., :3])
        assert numpy.array_equal(got[..., 3], pixels[..., 3] if pixels.shape[2] == 4 else
                                 numpy.full(pixels.shape[:2], 255, numpy.uint8))
