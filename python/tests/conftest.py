import os
import subprocess
from pathlib import Path

import numpy
import pytest

ROOT = Path(__file__).resolve().parents[2]


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "untrusted: feeds the extension untrusted bytes (also run under ASan)"
    )


@pytest.fixture(scope="session")
def elgtool():
    """The elgtool of the default build (or $ELGTOOL): the reference for pixels."""
    path = Path(os.environ.get("ELGTOOL", ROOT / "build/default/elgtool"))
    if not path.is_file():
        message = f"no elgtool at {path} (cmake --workflow --preset default)"
        if os.environ.get("ELG_REQUIRE_ALL") == "1":
            pytest.fail(message)
        pytest.skip(message)
    return path


def elgtool_bmp_pixels(elgtool, data):
    """What `elgtool decode --to bmp` (rastify's file) gives for `data`: its pixel array."""
    run = subprocess.run(
        [elgtool, "decode", "--no-progress", "--to", "bmp", "-"],
        input=data,
        capture_output=True,
        check=True,
    )
    return run.stdout[54:], run.stderr.decode()


def exact(data):
    """`data` in an allocation of exactly its length, so that ASan sees a read past its end."""
    return numpy.frombuffer(bytes(data), numpy.uint8).copy()
