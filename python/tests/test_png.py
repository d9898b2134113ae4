"""elg.encode_png: the PNG file elgtool writes, without Pillow."""
import subprocess

import pytest

import elg
from elg_files import make_file


@pytest.mark.parametrize("level", [1, 6, 9, 12])
@pytest.mark.parametrize("depth, ending", [(32, "filled"), (24, "filled"), (32, "ran_out")])
def test_the_bytes_are_elgtools(elgtool, level, depth, ending, recwarn):
    data = make_file(1, depth, ending, width=37, height=23, seed=level)
    written = subprocess.run([elgtool, "decode", "-q", "--no-progress", "--level", str(level),
                              "--stdout", "-"], input=data, capture_output=True, check=True)
    assert elg.encode_png(elg.decode(data), level) == written.stdout


def test_what_png_cannot_hold_is_refused():
    image = elg.decode(make_file(0, 32, "filled", width=5, height=4))
    with pytest.raises(ValueError, match="RGBA, top row first"):
        elg.encode_png(elg.decode(make_file(0, 32, "filled"), bottom_up=True))
    with pytest.raises(ValueError, match="RGBA, top row first"):
        elg.encode_png(elg.decode(make_file(0, 32, "filled"), layout="BGRA"))
    with pytest.raises(ValueError, match="level must be from 1 to 12"):
        elg.encode_png(image, 13)
    with pytest.raises(ValueError, match="0 x 4 pixels"):
        elg.encode_png(elg.decode(make_file(0, 32, "filled", width=0, height=4)))
