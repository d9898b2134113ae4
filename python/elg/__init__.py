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

Many files at once: ``elg.decode_many`` and ``elg.encode_many`` run them on every core in
C++ threads, giving each result in turn as it is ready. ``elg.decode`` and ``elg.encode`` let
other threads run while they work on images of 49152 pixels and more (encoding: 2048), where
that pays: below, the handover of the GIL costs more than the work. A thread pool over them
scales on large images; over sprites it is slower than a loop all the same, since the pool's
own cost for each item is more than a sprite's decoding: the batch calls are the way there.

A stream that ends early or is damaged decodes as rastify converts it (what no code reaches is
0, 0, 0, 0) with a ``StreamWarning``; ``strict=True`` raises ``Error`` instead. A terminator that
ends a plane before it is full is a proper ending (a writer leaves the rest zero that way), not
a fault.
"""

from __future__ import annotations

import collections
import dataclasses
import enum
import errno
import os
import stat
import threading
import warnings
from dataclasses import dataclass
from typing import IO, TYPE_CHECKING, Any, Iterable, Iterator, Literal, Union, overload

from . import _elg

if TYPE_CHECKING:
    from PIL import Image as _PILImage

__all__ = [
    "AlphaDroppedWarning",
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
    "decode_many",
    "encode",
    "encode_many",
    "encode_png",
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

    @property
    def text(self) -> str:
        """The ending in elgtool's words: "filled", "terminator", "ran out", "damaged"."""
        return _elg.stop_words(self).text

    @property
    def key(self) -> str:
        """The ending's one-word name, as ``elgtool info --json`` writes it: "filled",
        "terminator", "ran_out", "damaged"."""
        return _elg.stop_words(self).name

    @property
    def is_fault(self) -> bool:
        """True for the endings that a decode warns about (ran out, damaged), as
        ``elgtool decode --strict`` judges them; a terminator is a proper ending."""
        return _elg.stop_words(self).is_fault


# The stops that are faults, from the library, for the test made on every decode; and each
# stop by its value (quicker than Stop(value), which counts for sprites).
_FAULTS = frozenset(stop for stop in Stop if stop.is_fault)
_STOPS = tuple(sorted(Stop))
assert all(stop == value for value, stop in enumerate(_STOPS))

# The words for a header form, as elgtool's info and encode --form name it.
_FORM_NAMES = ("short", "1", "2")


class Error(ValueError):
    """A file or an argument that libelg refuses, or (under ``strict``) a stream that ends early
    or is damaged. ``status`` is the library's ``Status`` (None for a stream fault, and for bytes
    that start like a file of another kind although a header could be read from them); ``text``
    is elgtool's words for it ("not an ELG file: it starts like a PNG", "unsupported type/depth
    71", "buffer too small"), or the description of the fault; ``kind`` is "PNG", "BMP" or
    another format's name ("JPEG", "PPM", ...) for bytes that start like such a file
    (``elg_file_kind``), else None."""

    def __init__(
        self, status: Status | None, text: str, detail: str = "", kind: str | None = None
    ) -> None:
        super().__init__(f"{text} ({detail})" if detail else text)
        self.status = status
        self.text = text
        self.kind = kind


class StreamWarning(UserWarning):
    """A plane's stream ran out or was damaged: the image was decoded as far as it goes."""


class AlphaDroppedWarning(UserWarning):
    """``encode(..., like=)`` kept a 24-bit original's depth, and the pixels' alpha was lost."""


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
    chunks = _elg.read_chunks(data).chunks
    return tuple(Chunk(*chunk) for chunk in chunks)


@dataclass(frozen=True)
class Info:
    """The header of an ELG file: what ``elgtool info`` shows of it. ``chunks`` counts the chunks
    of a form 2 file, ``chunk_list`` holds them."""

    form: int  # 0 short header, 1 or 2 long form (form_name: "short", "1", "2")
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

    @property
    def form_name(self) -> str:
        """The header form as elgtool names it: "short", "1" or "2" (what ``encode``'s
        ``form`` takes too)."""
        return _FORM_NAMES[self.form]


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

    def text(self, total: int) -> str:
        """How the stream ended, in elgtool's words, for a plane of ``total`` pixels: "filled",
        or "ran out at byte 12 after 3 of 16 pixels" (``elg_plane_end_text``)."""
        return _elg.plane_end_text(self.stop, self.decoded, self.stop_offset, total)


@dataclass(frozen=True)
class Decoded:
    """A decoded image. ``pixels`` is a memoryview of shape (height, width, 4) (flat and empty
    for an image with a side of 0), bytes in the order of ``layout``, in the buffer given as
    ``out``, a new bytearray, or (``decode_many``) the memory its worker decoded into, writable
    and freed with the last view of it; ``numpy.asarray(image)`` (or
    ``numpy.asarray(image.pixels)``) shares it.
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
        alpha = self.alpha or _SOUND
        return _elg.plane_fault_texts(
            self.depth, self.width, self.height,
            (self.color.stop, self.color.decoded, self.color.stop_offset),
            (alpha.stop, alpha.decoded, alpha.stop_offset))


_SOUND = PlaneReport(Stop.FULL, 0, 0)  # the alpha of a 24-bit image, which has none


def _shaped(pixels: Any, height: int, width: int) -> memoryview:
    """The first height * width * 4 bytes of a buffer, as a memoryview of that shape (flat and
    empty when a side is 0: a memoryview has no empty shapes)."""
    if not height or not width:
        return memoryview(bytearray())
    view = memoryview(pixels)
    size = height * width * 4
    if view.ndim != 1 or view.format != "B":
        view = view.cast("B")
    return (view if len(view) == size else view[:size]).cast("B", (height, width, 4))


def _status_error(status: int, detail: str = "") -> Error:
    return Error(Status(status), _elg.status_text(status), detail)


def _refusal(status: int, data: Any, detail: str = "") -> Error:
    """The error for bytes not read as an ELG file, in elgtool's words."""
    kind = _elg.file_kind(data)
    return Error(
        None if status == _elg.NOT_ELG else Status(status),
        _elg.refusal_text(data),
        detail,
        kind if kind != "ELG" else None,
    )


def _is_endless_device(fd: int) -> bool:
    """A device that gives bytes without end (/dev/zero) or a whole disk's; not a terminal."""
    mode = os.fstat(fd).st_mode
    return stat.S_ISBLK(mode) or (stat.S_ISCHR(mode) and not os.isatty(fd))


# elgtool's words for a device, which neither reads.
_DEVICE = "is a device; elg reads files, pipes and terminals"
_FIRST_READ = 65536


def _read_elg(f: IO[bytes], max_pixels: int = 0, header_only: bool = False,
              name: Any = None) -> tuple[Any, int]:
    """The bytes of the ELG file that the binary file object ``f`` holds from where it stands,
    read as far as its image can need (its header with the chunk list, then the longest codes
    a payload of its sides can hold: ``_elg.bytes_needed``) and no further; only the header when
    ``header_only`` or when its sides pass ``max_pixels``. Gives them with the size of the file
    from there (known for a regular file or a seekable object; else the bytes read)."""
    fd = None
    try:
        fd = f.fileno()
    except (AttributeError, OSError, ValueError):
        pass
    if fd is not None and _is_endless_device(fd):
        raise OSError(errno.ENODEV, _DEVICE, name if name is not None else getattr(f, "name", None))
    size = None
    try:
        if f.seekable():
            start = f.tell()
            size = f.seek(0, os.SEEK_END) - start
            f.seek(start)
    except (AttributeError, OSError, ValueError):
        size = None
    data = bytearray()
    want = _FIRST_READ
    while not _read_up_to(f, data, want):
        needed = _elg.bytes_needed(data)
        if needed and (header_only or len(data) >= needed or _beyond(data, max_pixels)):
            break
        # Grown by doubling, never past what can matter: a header that claims the largest
        # sides takes memory only as the file delivers bytes.
        want = min(len(data) * 2, needed) if needed else len(data) * 2
    return data, len(data) if size is None else max(size, len(data))


def _read_up_to(f: IO[bytes], data: bytearray, want: int) -> bool:
    """Reads on into ``data`` until it holds ``want`` bytes; True when the file ends first."""
    while len(data) < want:
        more = f.read(want - len(data))
        if not more:
            return True
        data += more
    return False


def _beyond(data: Any, max_pixels: int) -> bool:
    header = _elg.read_info(data)
    return (header.status == Status.OK and max_pixels != 0 and
            header.width * header.height > max_pixels)


def _source_bytes(source: Source, max_pixels: int = 0,
                  header_only: bool = False) -> tuple[Any, int | None]:
    """The bytes of an ELG file: a buffer as it is (no copy; size None), or those of a path or a
    binary file object that can matter (``_read_elg``), with the file's size."""
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            return _read_elg(f, max_pixels, header_only, os.fspath(source))
    if getattr(source, "read", None) is not None:
        return _read_elg(source, max_pixels, header_only)
    return source, None


def _data_of(source: Source, max_pixels: int = 0) -> Any:
    """The bytes of an ELG file that can matter, as _source_bytes reads them."""
    return _source_bytes(source, max_pixels)[0]


_LAYOUTS = {"RGBA": _elg.RGBA, "BGRA": _elg.BGRA}


def _layout_code(layout: str) -> int:
    code = _LAYOUTS.get(layout)
    if code is None:
        raise ValueError(f"layout must be 'RGBA' or 'BGRA', not {layout!r}")
    return code


def read_info(source: Source) -> Info:
    """The header of the ELG file in ``source``: bytes, bytearray, memoryview or any buffer, a
    path, or a binary file object (read from where it stands, its header alone), with its
    chunk list. A device (/dev/zero) raises OSError.

    Raises ``Error`` for bytes that are not read as an ELG file, in elgtool's words: "truncated
    header", "unsupported type/depth 71", "unsupported depth 16", "not an ELG file: it starts
    like a PNG" (or a BMP, although a header could be read from it: status None)."""
    data, size = _source_bytes(source, header_only=True)
    header = _elg.read_info(data)
    status = header.status
    if status != Status.OK or not _elg.plausible(data):
        raise _refusal(status if status != Status.OK else _elg.NOT_ELG, data)
    offset, payload_size = header.payload_offset, header.payload_size
    if size is not None:  # only the header was read: the payload is the rest of the file
        payload_size = max(0, size - offset)
    return Info(header.form, header.type_depth, header.depth, header.width, header.height,
                header.aux1, header.aux2, header.chunks, offset, payload_size,
                chunk_list=_chunk_list(data))


def _max_pixels(max_pixels: int | None) -> int:
    if max_pixels is None:
        return MAX_IMAGE_PIXELS or 0
    if max_pixels < 0:
        raise ValueError("max_pixels must be 0 (no limit) or more")
    return max_pixels


def _decoded(
    result: Any, layout: str, bottom_up: bool, max_pixels: int, strict: bool,
    data: Any = None, refusal: str = "", stacklevel: int = 3,
) -> Decoded:
    """The image from the extension's result, or the error for it; warnings for its faults."""
    status, depth, width, height = result.status, result.depth, result.width, result.height
    if status != Status.OK:
        if status == Status.TOO_LARGE:
            raise _status_error(status, f"{width} x {height}, more than {max_pixels} pixels")
        if data is not None and status in _REFUSED:
            raise _refusal(status, data)
        if refusal:
            raise Error(None if status == _elg.NOT_ELG else Status(status), refusal,
                        kind=result.kind if result.kind != "ELG" else None)
        raise _status_error(status)
    c_stop, a_stop = result.color_stop, result.alpha_stop
    # The records are filled as their frozen __init__ would fill them, a field at a time through
    # object.__setattr__, but at once: for sprites that was a third of what decode_many's
    # Python code spent on each file.
    color = _new(PlaneReport)
    color.__dict__.update(stop=_STOPS[c_stop], decoded=result.color_decoded,
                          stop_offset=result.color_stop_offset)
    if depth == 32:
        alpha = _new(PlaneReport)
        alpha.__dict__.update(stop=_STOPS[a_stop], decoded=result.alpha_decoded,
                              stop_offset=result.alpha_stop_offset)
    else:
        alpha = None
    image = _new(Decoded)
    image.__dict__.update(width=width, height=height, depth=depth, layout=layout,
                          bottom_up=bool(bottom_up), pixels=_shaped(result.pixels, height, width),
                          color=color, alpha=alpha)
    if c_stop in _FAULTS or (depth == 32 and a_stop in _FAULTS):
        faults = image.faults()
        if strict:
            raise Error(None, faults[0])
        for text in faults:
            warnings.warn(text, StreamWarning, stacklevel=stacklevel)
    return image


_new = object.__new__
# The fields that _decoded fills, checked against the records' own.
assert [f.name for f in dataclasses.fields(PlaneReport)] == ["stop", "decoded", "stop_offset"]
assert [f.name for f in dataclasses.fields(Decoded)] == [
    "width", "height", "depth", "layout", "bottom_up", "pixels", "color", "alpha"]

# The statuses of bytes not read as an ELG file.
_REFUSED = frozenset(
    (_elg.NOT_ELG, Status.TRUNCATED_HEADER, Status.UNSUPPORTED_TYPE, Status.UNSUPPORTED_DEPTH)
)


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
    (a read-only one raises TypeError; any buffer serves an image with a side of 0).

    A stream that ran out or is damaged gives what it decodes, the rest 0, with a
    ``StreamWarning``; with ``strict=True`` it raises ``Error`` instead. Bytes that are not an
    ELG file raise ``Error`` as ``read_info`` does. A path or a file object is read as far as
    the image can need (its header, and the longest codes a payload of its sides can hold), not
    to its end; a device (/dev/zero) raises OSError."""
    max_pixels = _max_pixels(max_pixels)
    data = _data_of(source, max_pixels)
    result = _elg.decode(data, _layout_code(layout), bottom_up, max_pixels, out)
    return _decoded(result, layout, bottom_up, max_pixels, strict, data)


# How far the batches' workers may run ahead of the results taken: in items for each thread,
# enough for thousands of sprites to keep every core busy while the caller works on a result;
# and in the bytes of the pixels given to encode_many and not yet encoded, so that a stream of
# large images holds a bounded memory. (The extension bounds the results done and not taken.)
_AHEAD_PER_THREAD = 64
_AHEAD_BYTES = 256 << 20


def _threads(threads: int | None) -> int:
    if threads is None or threads == 0:
        return os.cpu_count() or 1
    if threads < 0:
        raise ValueError("threads must be 0 or None (every core), or more")
    return threads


@overload
def decode_many(
    sources: Iterable[Source],
    layout: str = ...,
    bottom_up: bool = ...,
    max_pixels: int | None = ...,
    *,
    strict: bool = ...,
    threads: int | None = ...,
    errors: Literal["raise"] = ...,
) -> Iterator[Decoded]: ...


@overload
def decode_many(
    sources: Iterable[Source],
    layout: str = ...,
    bottom_up: bool = ...,
    max_pixels: int | None = ...,
    *,
    strict: bool = ...,
    threads: int | None = ...,
    errors: Literal["return"],
) -> Iterator[Decoded | Error | OSError]: ...


def decode_many(
    sources: Iterable[Source],
    layout: str = "RGBA",
    bottom_up: bool = False,
    max_pixels: int | None = None,
    *,
    strict: bool = False,
    threads: int | None = None,
    errors: str = "raise",
) -> Iterator[Any]:
    """Decodes many ELG files on every core, in C++ threads that never hold the GIL, and gives
    each image in the order of ``sources`` as soon as it and those before it are done.

    ``sources`` is any iterable (a list, ``Path.rglob(...)``) of paths, buffers or binary file
    objects, as ``decode`` takes; paths are read by the workers. It is taken lazily: the workers
    run at most 64 files a thread ahead of the images taken, and stop while the images done and
    not yet taken hold 256 MB, so a folder of any size needs a bounded memory. ``threads``: the
    workers, 0 or None for every core (the calling thread decodes too, rather than wait for an
    idle worker to wake). Each image is what ``decode(source, layout, bottom_up, max_pixels,
    strict=strict)`` gives, warnings included.

    A file that fails (``Error``, or ``OSError`` for a path that cannot be read) raises when its
    turn comes, which ends the iteration; with ``errors="return"`` the exception is given in its
    place instead and the files after it follow. An exception raised by ``sources`` itself (a
    folder walk's PermissionError) comes once every image taken before it is given, whatever
    ``errors`` says. Breaking off the loop (or ``close()``, or Ctrl-C) stops the workers at once:
    one blocked in a read (a FIFO without a writer) is left to end in the background. An
    iterator carried into a child by ``fork()`` raises RuntimeError there."""
    if errors not in ("raise", "return"):
        raise ValueError(f"errors must be 'raise' or 'return', not {errors!r}")
    max_pixels = _max_pixels(max_pixels)
    threads = _threads(threads)
    batch = _elg.decode_batch(_layout_code(layout), bottom_up, max_pixels, threads)
    return _decoded_in_turn(batch, iter(sources), threads * _AHEAD_PER_THREAD, errors, layout,
                            bottom_up, max_pixels, strict)


def _decoded_in_turn(batch: Any, sources: Iterator[Any], ahead: int, errors: str, layout: str,
                     bottom_up: bool, max_pixels: int, strict: bool) -> Iterator[Any]:
    """decode_many's images: _results for decoding, written out, since its Python code is most
    of what a sprite costs."""
    pending: collections.deque[Any] = collections.deque()
    add_file, add_data, take = batch.add_file, batch.add_data, batch.next
    more = True
    failure = None  # the source's own, raised once what it gave before is given
    forks = _forks[0]
    try:
        while True:
            if _forks[0] != forks:
                raise RuntimeError(_FORKED)
            while more and len(pending) < ahead:
                try:
                    source = next(sources, _END)
                except Exception as e:
                    more, failure = False, e
                    break
                if source is _END:
                    more = False
                    break
                try:
                    if isinstance(source, (str, os.PathLike)):
                        add_file(os.fsencode(source))
                    else:
                        add_data(_data_of(source, max_pixels))
                    pending.append(source)
                except Exception as e:  # not added: raised (or given) in its turn
                    pending.append(_NotAdded(e))
            if not pending:
                if failure is not None:
                    raise failure
                return
            source = pending.popleft()
            try:
                if type(source) is _NotAdded:
                    raise source.error
                result = take()
                if result.status == _OS_ERROR:
                    error = result.os_error
                    words = _DEVICE if error == errno.ENODEV else os.strerror(error)
                    raise OSError(error, words, os.fspath(source))
                value = _decoded(result, layout, bottom_up, max_pixels, strict,
                                 refusal=result.refusal, stacklevel=3)
            except (Error, OSError) as e:
                if errors == "raise":
                    raise
                value = e
            yield value
    finally:
        batch.close()


# The batch's threads stay in the process that started it.
_forks = [0]  # children forked in the line of processes up to this one
if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=lambda: _forks.__setitem__(0, _forks[0] + 1))
_FORKED = ("this iterator was started before fork(), in the parent process, and its threads "
           "are not in this one: start a new decode_many or encode_many here")


class _NotAdded:
    """An item of a batch's source that could not be added, and why."""

    def __init__(self, error: Exception) -> None:
        self.error = error


_OS_ERROR = -1  # the batch's status for a file that could not be read (errno beside it)


def _results(batch: Any, items: Iterator[Any], ahead: int, errors: str, add: Any,
             result_of: Any) -> Iterator[Any]:
    """The batch's results in turn: items added up to `ahead` in advance (and `_AHEAD_BYTES`
    of what `add` counts), each result made by ``result_of(result, what add gave for it)``."""
    pending: collections.deque[Any] = collections.deque()
    more = True
    held = 0
    failure = None  # the source's own, raised once what it gave before is given
    forks = _forks[0]
    try:
        while True:
            if _forks[0] != forks:
                raise RuntimeError(_FORKED)
            while more and len(pending) < ahead and (held < _AHEAD_BYTES or not pending):
                try:
                    item = next(items, _END)
                except Exception as e:
                    more, failure = False, e
                    break
                if item is _END:
                    more = False
                    break
                try:
                    value, cost = add(batch, item)
                    pending.append((True, value, cost))
                    held += cost
                except Exception as e:  # not added: raised (or given) in its turn
                    pending.append((False, e, 0))
            if not pending:
                if failure is not None:
                    raise failure
                return
            added, item, cost = pending.popleft()
            held -= cost
            try:
                if not added:
                    raise item
                value = result_of(batch.next(), item)
            except (Error, OSError) as e:
                if errors == "raise":
                    raise
                value = e
            yield value
    finally:
        batch.close()


_END = object()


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


def _form_code(form: int | str | None) -> int:
    """0, 1 or 2 from a form as encode takes it: its number, or its name as elgtool gives it."""
    if form is None:
        return 0
    if isinstance(form, str):
        if form not in _FORM_NAMES:
            raise ValueError(f"form must be 'short', '1' or '2' (or 0, 1, 2), not {form!r}")
        return _FORM_NAMES.index(form)
    return form


def _like_error(status: int, like_data: Any) -> Error:
    """The error for a ``like`` file that the encoder refused: its header or its chunk list
    named, in elgtool's words."""
    if status in _REFUSED or not _elg.plausible(like_data):
        return _refusal(status if status != Status.OK else _elg.NOT_ELG, like_data,
                        "the file given as like")
    words = _elg.chunk_list_text(like_data)
    if not words:
        return _status_error(status)
    return Error(Status(status), f"the like file's {words}")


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
    form: int | str | None = None,
    aux1: int = 0,
    aux2: int = 0,
    like: Source | None = None,
) -> bytes:
    """Encodes pixels into an ELG file, which decodes to exactly them.

    ``pixels`` is a NumPy array (or any buffer) of shape (height, width, 3 or 4), uint8, any
    strides; a Pillow image of any mode that converts to RGBA; or a flat buffer of 4-byte pixels
    with ``width`` and ``height`` (and ``stride``, the bytes from one row to the next), checked
    against them before any memory is taken (``Error`` "buffer too small"). ``layout`` ("RGBA"
    or "BGRA") and ``bottom_up`` say how arrays and flat buffers are ordered (a Pillow image's
    order is its own).

    ``level`` 1 (fastest) to 9 (smallest), default the library's; ``depth`` 24 or 32, default 24
    when every alpha byte is 255; ``form`` "short" (or 0: the 8-byte header, default), "1" or
    "2" (1, 2) with ``aux1`` and ``aux2``. ``like`` (an ELG file, as for ``read_info``) keeps
    that file's header form, bytes 0-2, aux fields and chunks, with the new sides; form and aux
    are then ignored; its depth too unless ``depth`` is given, as elgtool keeps an original's:
    over a 24-bit original, pixels with alpha lose it with an ``AlphaDroppedWarning`` ("alpha
    dropped: its original is 24-bit (depth=32 keeps it)"). A ``like`` file that cannot serve
    says why: its header in elgtool's words, or its chunk list cut short or bad.

    On the main thread, Ctrl-C stops a long encoding within milliseconds (KeyboardInterrupt)."""
    if _is_pillow_image(pixels):  # its bytes are RGBA, top-down, whatever was asked
        layout, bottom_up = "RGBA", False
    buffer, w, h, row = _pixels_of(pixels, width, height, stride)
    like_data = None if like is None else _data_of(like)
    result = _elg.encode(
        buffer,
        w,
        h,
        row,
        _layout_code(layout),
        bottom_up,
        depth or 0,
        level or 0,
        _form_code(form),
        aux1,
        aux2,
        like_data,
        threading.current_thread() is threading.main_thread(),
    )
    status, data, alpha_dropped = result.status, result.data, result.alpha_dropped
    if status != Status.OK:
        if like_data is not None and status in _LIKE_FAULTS:
            raise _like_error(status, like_data)
        raise _status_error(status)
    if alpha_dropped:
        _warn_alpha_dropped()
    return data


def _warn_alpha_dropped() -> None:
    # elgtool's words, with this package's own way to keep it.
    warnings.warn("alpha dropped: its original is 24-bit (depth=32 keeps it)",
                  AlphaDroppedWarning, stacklevel=3)


# The statuses that a `like` file's header or chunk list can be the cause of.
_LIKE_FAULTS = frozenset(
    (Status.TRUNCATED_HEADER, Status.UNSUPPORTED_TYPE, Status.UNSUPPORTED_DEPTH,
     Status.INVALID_ARGUMENT)
)


@overload
def encode_many(
    images: Iterable[Any],
    *,
    layout: str = ...,
    bottom_up: bool = ...,
    level: int | None = ...,
    depth: int | None = ...,
    form: int | str | None = ...,
    aux1: int = ...,
    aux2: int = ...,
    like: Source | None = ...,
    threads: int | None = ...,
    errors: Literal["raise"] = ...,
) -> Iterator[bytes]: ...


@overload
def encode_many(
    images: Iterable[Any],
    *,
    layout: str = ...,
    bottom_up: bool = ...,
    level: int | None = ...,
    depth: int | None = ...,
    form: int | str | None = ...,
    aux1: int = ...,
    aux2: int = ...,
    like: Source | None = ...,
    threads: int | None = ...,
    errors: Literal["return"],
) -> Iterator[bytes | Error]: ...


def encode_many(
    images: Iterable[Any],
    *,
    layout: str = "RGBA",
    bottom_up: bool = False,
    level: int | None = None,
    depth: int | None = None,
    form: int | str | None = None,
    aux1: int = 0,
    aux2: int = 0,
    like: Source | None = None,
    threads: int | None = None,
    errors: str = "raise",
) -> Iterator[Any]:
    """Encodes many images on every core, in C++ threads that never hold the GIL, and gives
    each file (bytes) in the order of ``images`` as soon as it and those before it are done.

    Each item of ``images`` (any iterable, taken lazily as for ``decode_many``) is what
    ``encode`` takes as ``pixels`` (an array of shape (height, width, 3 or 4), or a Pillow
    image), or a pair ``(pixels, like)`` that gives that image its own ``like`` file; the
    options are ``encode``'s, for every image (``like`` for those without their own).

    An image that fails raises ``Error`` when its turn comes, which ends the iteration; with
    ``errors="return"`` the exception is given in its place and the images after it follow.
    Breaking off the loop stops the workers (an encoding within milliseconds)."""
    if errors not in ("raise", "return"):
        raise ValueError(f"errors must be 'raise' or 'return', not {errors!r}")
    threads = _threads(threads)
    shared_like = None if like is None else _data_of(like)
    batch = _elg.encode_batch(_layout_code(layout), bottom_up, depth or 0, level or 0,
                              _form_code(form), aux1, aux2, threads)

    def add(batch: Any, item: Any) -> Any:
        pixels, own_like = item if isinstance(item, tuple) else (item, None)
        like_data = shared_like if own_like is None else _data_of(own_like)
        buffer, w, h, row = _pixels_of(pixels, None, None, None)
        batch.add_pixels(buffer, w, h, row, like_data)
        return like_data, h * row

    return _results(batch, iter(images), threads * _AHEAD_PER_THREAD, errors, add,
                    _encode_result)


def _encode_result(result: Any, like_data: Any) -> bytes:
    status, data, error, alpha_dropped = (result.status, result.data, result.os_error,
                                          result.alpha_dropped)
    if status == _OS_ERROR:
        raise MemoryError(os.strerror(error))
    if status != Status.OK:
        if like_data is not None and status in _LIKE_FAULTS:
            raise _like_error(status, like_data)
        raise _status_error(status)
    assert data is not None
    if alpha_dropped:
        _warn_alpha_dropped()
    return data


def encode_png(image: Decoded, level: int = 4) -> bytes:
    """The PNG file of a decoded image, the bytes ``elgtool decode`` writes at this ``level`` (1
    fastest to 12 smallest, 4 the default, as elgtool's): RGBA for a 32-bit image, RGB for a
    24-bit one (or grey, or a palette, where that holds the same pixels), without Pillow. The image must be
    decoded with the default layout (RGBA, top-down); one with a side of 0 raises ``ValueError``,
    as PNG cannot hold it. Lets other threads run while it works on images of 16384 pixels and
    more."""
    if image.layout != "RGBA" or image.bottom_up:
        raise ValueError("encode_png takes an image decoded as RGBA, top row first")
    if not 1 <= level <= 12:
        raise ValueError(f"level must be from 1 to 12, not {level}")
    if image.width == 0 or image.height == 0:
        raise ValueError(f"PNG cannot hold an image of {image.width} x {image.height} pixels")
    return _elg.write_png(image.pixels, image.width, image.height, image.depth == 32, level)


def register_pillow(strict: bool = False) -> None:
    """Registers the ELG format with Pillow (tried after its own formats, so that it never
    claims theirs). ``strict=True``: a stream that ends early or is damaged fails ``load()`` with
    OSError, as Pillow fails other broken files, instead of a ``StreamWarning``."""
    from . import pillow

    pillow.register(strict=strict)
