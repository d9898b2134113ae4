"""libelg's calls over Python buffers (the extension module; use the package ``elg``)."""

from typing import Any

from typing_extensions import Buffer  # any object of the buffer protocol

OK: int
TRUNCATED_HEADER: int
UNSUPPORTED_TYPE: int
UNSUPPORTED_DEPTH: int
TOO_LARGE: int
BUFFER_TOO_SMALL: int
INVALID_ARGUMENT: int
CANCELLED: int
BGRA: int
RGBA: int
STOP_FULL: int
STOP_TERMINATOR: int
STOP_END_OF_DATA: int
STOP_DAMAGED: int
LIBRARY_VERSION: str

_Plane = tuple[int, int, int]  # stop, decoded, stop_offset

def read_info(data: Buffer, /) -> tuple[int, int, int, int, int, int, int, int, int, int, int]:
    """(status, form, type_depth, depth, width, height, aux1, aux2, chunks, payload_offset,
    payload_size): elg_read_info."""

def read_chunks(data: Buffer, /) -> tuple[int, list[tuple[int, int, int, bytes]]]:
    """(status, [(id, offset, length, body), ...]): elg_read_chunk over the whole list, each
    body the bytes of it inside the data; empty for a header without a chunk list."""

def decode(
    data: Buffer, layout: int, bottom_up: bool, max_pixels: int, out: Any, /
) -> tuple[int, Any, tuple[_Plane, _Plane] | None, int, int, int]:
    """(status, pixels or None, (colour, alpha) report or None, depth, width, height):
    elg_decode into `out` (a writable buffer) or a new bytearray of width * height * 4 bytes,
    the GIL released."""

def encode(
    pixels: Buffer,
    width: int,
    height: int,
    stride: int,
    layout: int,
    bottom_up: bool,
    depth: int,
    level: int,
    form: int,
    aux1: int,
    aux2: int,
    like: Buffer | None,
    interruptible: bool,
    /,
) -> tuple[int, bytes | None]:
    """(status, file or None): elg_encode, the GIL released; ``interruptible`` (the main thread
    only): a signal handler that raises (Ctrl-C's KeyboardInterrupt) stops it and is raised."""

def status_text(status: int, /) -> str:
    """elg_status_text."""
