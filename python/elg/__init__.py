"""ELG images in Python, over libelg (compiled into the extension ``elg._elg``).

    import elg
    info = elg.read_info("cg/pic.elg")         # the header: form, sides, depth, aux, chunks
    for chunk in info.chunk_list:               # a form 2 file's chunks: id and body
        print(chunk.id, len(chunk.data))
    image = elg.decode("cg/pic.elg")            # RGBA pixels, rows top to bottom
    array = numpy.asarray(image.pixels)         # (height, width, 4) uint8, no copy
    data = elg.encode(array, like=open("cg/pic.elg", "rb").read())

``import elg.pillow`` (or ``elg.register_pillow()``) lets ``PIL.Image.open`` read ELG files and
``Image.save`` write them.

Decoding and encoding let other threads run: a thread pool converts a folder on every core.
A stream that ends early or is damaged decodes as rastify converts it (what no code reaches is
0, 0, 0, 0) with a ``StreamWarning``; ``strict=True`` raises ``Error`` instead. A terminator that
ends a plane before it is full is a proper ending (a writer leaves the rest zero that way), not
a fault.
"""

from __future__ import annotations

import enum
import os
import threading
import warnings
from dataclasses import dataclass
from typing import IO, TYPE_CHECKING, Any, Union

from . import _elg

if TYPE_CHECKING:
    from PIL import Image as _PILImage

__all__ = [
    "Chunk",
    "Decoded",
    "Error",
    "Info",
    "MAX_IMAGE_PIXELS",
    "PlaneReport",
    "Status",
    "Stop",
    "StreamWarning",
    "decode",
    "encode",
    "read_info",
    "register_pillow",
]

__version__: str = _elg.LIBRARY_VERSION

# Images of more pixels than this are refused before any memory is taken for them, as Pillow
# refuses decompression bombs (its Image.MAX_IMAGE_PIXELS, the same figure); None lifts the
# limit for every call, max_pixels=0 for one.
MAX_IMAGE_PIXELS: int | None = 1024 * 1024 * 1024 // 4 // 3

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", IO[bytes], Any]


class Status(enum.IntEnum):
    """libelg's status codes (``elg_status``)."""

    OK = _elg.OK
    TRUNCATED_HEADER = _elg.TRUNCATED_HEADER
    UNSUPPORTED_TYPE = _elg.UNSUPPORTED_TYPE
    UNSUPPORTED_DEPTH = _elg.UNSUPPORTED_DEPTH
    TOO_LARGE = _elg.TOO_LARGE
    BUFFER_TOO_SMALL = _elg.BUFFER_TOO_SMALL
    INVALID_ARGUMENT = _elg.INVALID_ARGUMENT
    CANCELLED = _elg.CANCELLED  # a progress callback stopped the call (not used here)


class Stop(enum.IntEnum):
    """How a plane's stream ended (``elg_stop``)."""

    FULL = _elg.STOP_FULL  # the codes filled the plane
    TERMINATOR = _elg.STOP_TERMINATOR  # a terminator came first: the rest is zero, by design
    END_OF_DATA = _elg.STOP_END_OF_DATA  # the stream ran out before the plane was full
    DAMAGED = _elg.STOP_DAMAGED  # a code ran past the data or copied what was not yet decoded


# The endings that are faults of the file, as `elgtool decode --strict` judges them.
_FAULTS = (Stop.END_OF_DATA, Stop.DAMAGED)
_STOP_WORDS = {
    Stop.FULL: "filled",
    Stop.TERMINATOR: "terminator",
    Stop.END_OF_DATA: "ran out",
    Stop.DAMAGED: "damaged",
}


class Error(ValueError):
    """A file or an argument that libelg refuses, or (under ``strict``) a stream that ends early
    or is damaged. ``status`` is the library's ``Status`` (None for a stream fault); ``text`` is
    the library's text for it, or the description of the fault."""

    def __init__(self, status: Status | None, text: str, detail: str = "") -> None:
        super().__init__(f"{text} ({detail})" if detail else text)
        self.status = status
        self.text = text


class StreamWarning(UserWarning):
    """A plane's stream ran out or was damaged: the image was decoded as far as it goes."""


@dataclass(frozen=True)
class Chunk:
    """One chunk of a form 2 file's chunk list: its ``id`` (1 to 255), the ``offset`` of that id
    in the file, its ``length`` field (which counts its own 4 bytes), and ``data``, its body of
    length - 4 bytes, or only those inside the file when the file ends first (``cut``)."""

    id: int
    offset: int
    length: int
    data: bytes

    @property
    def cut(self) -> bool:
        """True when the body runs past the end of the file."""
        return len(self.data) < self.length - 4


def _chunk_list(data: Any) -> tuple[Chunk, ...]:
    """The chunks of the ELG file in the buffer ``data``, as libelg lists them: none for a header
    of another form, or one that libelg refuses. A list that runs off the end of the data ends
    there."""
    _status, chunks = _elg.read_chunks(data)
    return tuple(Chunk(*chunk) for chunk in chunks)


@dataclass(frozen=True)
class Info:
    """The header of an ELG file: what ``elgtool info`` shows of it. ``chunks`` counts the chunks
    of a form 2 file, ``chunk_list`` holds them."""

    form: int  # 0 short header, 1 or 2 long form
    type_depth: int  # byte 3
    depth: int  # bits per pixel: 24 or 32
    width: int
    height: int
    aux1: int  # long forms; 0 for the short header
    aux2: int
    chunks: int  # form 2: the chunks passed over before the payload
    payload_offset: int
    payload_size: int
    chunk_list: tuple[Chunk, ...] = ()


@dataclass(frozen=True)
class PlaneReport:
    """Where a plane's stream stopped: ``decoded`` pixels (colour) or bytes (alpha) written,
    ``stop_offset`` the offset in the file of the byte where decoding stopped."""

    stop: Stop
    decoded: int
    stop_offset: int

    @property
    def is_fault(self) -> bool:
        """True when the stream ran out or was damaged (a terminator is a proper ending)."""
        return self.stop in _FAULTS


@dataclass(frozen=True)
class Decoded:
    """A decoded image. ``pixels`` is a memoryview of shape (height, width, 4) (flat and empty
    for an image with a side of 0), bytes in the order of ``layout``, in the buffer given as
    ``out`` or a new bytearray; ``numpy.asarray(image)`` (or ``numpy.asarray(image.pixels)``)
    shares it.
    ``alpha`` is None for a 24-bit image, whose alpha bytes are 255 wherever its stream reached.
    """

    width: int
    height: int
    depth: int
    layout: str
    bottom_up: bool
    pixels: memoryview
    color: PlaneReport
    alpha: PlaneReport | None

    def __array__(self, dtype: Any = None) -> Any:
        import numpy

        return numpy.asarray(self.pixels, dtype=dtype).reshape(self.height, self.width, 4)

    def faults(self) -> list[str]:
        """The faults of the planes, as ``elgtool decode`` words them; empty for a sound file."""
        total = self.width * self.height
        planes = (("colour", self.color), ("alpha", self.alpha))
        return [
            f"{name} plane {_STOP_WORDS[plane.stop]} at byte {plane.stop_offset} after"
            f" {plane.decoded} of {total} pixels"
            for name, plane in planes
            if plane is not None and plane.is_fault
        ]


def _shaped(pixels: Any, height: int, width: int) -> memoryview:
    """The first height * width * 4 bytes of a buffer, as a memoryview of that shape (flat when
    a side is 0: a memoryview has no empty shapes)."""
    view = memoryview(pixels)
    if view.ndim != 1 or view.format != "B":
        view = view.cast("B")
    view = view[: height * width * 4]
    return view.cast("B", (height, width, 4)) if len(view) else view


def _status_error(status: int, detail: str = "") -> Error:
    return Error(Status(status), _elg.status_text(status), detail)


def _data_of(source: Source) -> Any:
    """The bytes of an ELG file: a buffer as it is (no copy), a path read, a file object read
    from where it stands."""
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            return f.read()
    read = getattr(source, "read", None)
    if read is not None:
        return read()
    return source


def _layout_code(layout: str) -> int:
    codes = {"RGBA": _elg.RGBA, "BGRA": _elg.BGRA}
    if layout not in codes:
        raise ValueError(f"layout must be 'RGBA' or 'BGRA', not {layout!r}")
    return codes[layout]


def read_info(source: Source) -> Info:
    """The header of the ELG file in ``source``: bytes, bytearray, memoryview or any buffer, a
    path, or a binary file object (read to its end), with its chunk list.

    Raises ``Error`` for a header that libelg refuses: truncated, an unsupported type/depth byte,
    an unsupported depth."""
    data = _data_of(source)
    status, *fields = _elg.read_info(data)
    if status != Status.OK:
        detail = {
            Status.UNSUPPORTED_TYPE: f"type/depth {fields[1]}",
            Status.UNSUPPORTED_DEPTH: f"depth {fields[2]}",
        }.get(Status(status), "")
        raise _status_error(status, detail)
    return Info(*fields, chunk_list=_chunk_list(data))


def decode(
    source: Source,
    layout: str = "RGBA",
    bottom_up: bool = False,
    max_pixels: int | None = None,
    *,
    strict: bool = False,
    out: Any = None,
) -> Decoded:
    """Decodes the ELG file in ``source`` (as for ``read_info``) into 4-byte pixels.

    ``layout`` is "RGBA" or "BGRA"; ``bottom_up`` puts the last row first (with "BGRA", the
    pixel array of the BMP file that rastify writes). ``max_pixels`` refuses larger images
    before allocating (default ``MAX_IMAGE_PIXELS``; 0: no limit). ``out``, when given, is a
    writable C-contiguous buffer of at least width * height * 4 bytes that receives the pixels
    (a read-only one raises TypeError).

    A stream that ran out or is damaged gives what it decodes, the rest 0, with a
    ``StreamWarning``; with ``strict=True`` it raises ``Error`` instead."""
    if max_pixels is None:
        max_pixels = MAX_IMAGE_PIXELS or 0
    if max_pixels < 0:
        raise ValueError("max_pixels must be 0 (no limit) or more")
    data = _data_of(source)
    status, pixels, report, depth, width, height = _elg.decode(
        data, _layout_code(layout), bottom_up, max_pixels, out
    )
    if status != Status.OK:
        if status == Status.TOO_LARGE:
            raise _status_error(status, f"{width} x {height}, more than {max_pixels} pixels")
        if status in (Status.UNSUPPORTED_TYPE, Status.UNSUPPORTED_DEPTH):
            read_info(data)  # raises with the type or depth named
        raise _status_error(status)
    (c_stop, c_done, c_at), (a_stop, a_done, a_at) = report
    image = Decoded(
        width=width,
        height=height,
        depth=depth,
        layout=layout,
        bottom_up=bool(bottom_up),
        pixels=_shaped(pixels, height, width),
        color=PlaneReport(Stop(c_stop), c_done, c_at),
        alpha=PlaneReport(Stop(a_stop), a_done, a_at) if depth == 32 else None,
    )
    faults = image.faults()
    if faults and strict:
        raise Error(None, faults[0])
    for text in faults:
        warnings.warn(text, StreamWarning, stacklevel=2)
    return image


def _is_pillow_image(pixels: Any) -> bool:
    return hasattr(pixels, "getbands") and hasattr(pixels, "convert")


def _pixels_of(
    pixels: Any, width: int | None, height: int | None, stride: int | None
) -> tuple[Any, int, int, int]:
    """A buffer of 4-byte pixels, its sides and its row stride, from what ``encode`` takes."""
    if _is_pillow_image(pixels):
        image = pixels if pixels.mode == "RGBA" else pixels.convert("RGBA")
        return image.tobytes(), image.width, image.height, image.width * 4
    view = memoryview(pixels)
    if view.ndim == 1 and width is None and height is None:
        raise TypeError("encode: give width and height with a flat buffer of pixels")
    if width is not None or height is not None:
        if width is None or height is None:
            raise TypeError("encode: give both width and height")
        if view.ndim != 1 or view.itemsize != 1:
            view = view.cast("B")
        return view, width, height, width * 4 if stride is None else stride
    if view.format not in ("B", "<B", "=B", "c") or view.itemsize != 1:
        raise TypeError(f"encode: pixels must be uint8, not format {view.format!r}")
    if view.ndim != 3 or view.shape[2] not in (3, 4):
        raise ValueError(
            f"encode: pixels must have shape (height, width, 3 or 4), not {view.shape}"
        )
    h, w, channels = view.shape
    if channels == 3 or not view.c_contiguous:
        import numpy

        array = numpy.asarray(pixels)
        full = numpy.empty((h, w, 4), numpy.uint8)
        full[..., :channels] = array
        if channels == 3:
            full[..., 3] = 255
        view = memoryview(full)
    return view, w, h, w * 4


def encode(
    pixels: Any,
    width: int | None = None,
    height: int | None = None,
    *,
    layout: str = "RGBA",
    stride: int | None = None,
    bottom_up: bool = False,
    level: int | None = None,
    depth: int | None = None,
    form: int | None = None,
    aux1: int = 0,
    aux2: int = 0,
    like: Source | None = None,
) -> bytes:
    """Encodes pixels into an ELG file, which decodes to exactly them.

    ``pixels`` is a NumPy array (or any buffer) of shape (height, width, 3 or 4), uint8, any
    strides; a Pillow image of any mode that converts to RGBA; or a flat buffer of 4-byte pixels
    with ``width`` and ``height`` (and ``stride``, the bytes from one row to the next). ``layout``
    ("RGBA" or "BGRA") and ``bottom_up`` say how arrays and flat buffers are ordered (a Pillow
    image's order is its own).

    ``level`` 1 (fastest) to 9 (smallest), default the library's; ``depth`` 24 or 32, default 24
    when every alpha byte is 255; ``form`` 0 (the 8-byte short header, default), 1 or 2 with
    ``aux1`` and ``aux2``. ``like`` (an ELG file, as for ``read_info``) keeps that file's header
    form, bytes 0-2, aux fields and chunks, with the new sides; form and aux are then ignored.

    On the main thread, Ctrl-C stops a long encoding within milliseconds (KeyboardInterrupt)."""
    if _is_pillow_image(pixels):  # its bytes are RGBA, top-down, whatever was asked
        layout, bottom_up = "RGBA", False
    buffer, w, h, row = _pixels_of(pixels, width, height, stride)
    like_data = None if like is None else _data_of(like)
    status, data = _elg.encode(
        buffer,
        w,
        h,
        row,
        _layout_code(layout),
        bottom_up,
        depth or 0,
        level or 0,
        form or 0,
        aux1,
        aux2,
        like_data,
        threading.current_thread() is threading.main_thread(),
    )
    if status != Status.OK:
        if like_data is not None and status in (
            Status.TRUNCATED_HEADER,
            Status.UNSUPPORTED_TYPE,
            Status.UNSUPPORTED_DEPTH,
        ):
            raise _status_error(status, "the file given as like")
        raise _status_error(status)
    return data


def register_pillow(strict: bool = False) -> None:
    """Registers the ELG format with Pillow (after its own formats, so that it never claims
    theirs). ``strict=True``: a stream that ends early or is damaged fails ``load()`` with
    OSError, as Pillow fails other broken files, instead of a ``StreamWarning``."""
    from . import pillow

    pillow.register(strict=strict)
