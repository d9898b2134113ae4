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
CHUNK: int
CHUNKS_END: int
CHUNKS_CUT: int
CHUNKS_BAD_LENGTH: int
CHUNKS_NONE: int
NOT_ELG: int  # the module's own status: a header is read, but elg_plausible says no
LIBRARY_VERSION: str

_Plane = tuple[int, int, int]  # stop, decoded, stop_offset

# The results are named records (struct sequences: tuples whose items have names).

class Header(tuple[Any, ...]):
    """elg_read_info's status and fields."""

    status: int
    form: int
    type_depth: int
    depth: int
    width: int
    height: int
    aux1: int
    aux2: int
    chunks: int
    payload_offset: int
    payload_size: int

class ChunkList(tuple[Any, ...]):
    """elg_read_chunk over the whole list: each chunk (id, offset, length, body), its body the
    bytes of it inside the data (none for a header without a chunk list); `end` the kind of the
    step that ended it (CHUNKS_END, _CUT, _BAD_LENGTH or _NONE) at `end_offset`, with the length
    field read there for a bad length."""

    status: int
    chunks: list[tuple[int, int, int, bytes]]
    end: int
    end_offset: int
    end_length: int

class Decoding(tuple[Any, ...]):
    """A decode's result: the pixels (None unless status is OK), the header's sides, how each
    plane's stream ended (Stop's value, the pixels or bytes decoded, the offset where it
    stopped; all 0 when nothing was decoded); for a batch's file also elgtool's words for a
    refused header (`refusal`), errno for a file not read (status -1), and elg_file_kind's for
    it. One record, not one for each plane: sprites come by the thousand."""

    status: int
    pixels: Any
    depth: int
    width: int
    height: int
    color_stop: int
    color_decoded: int
    color_stop_offset: int
    alpha_stop: int
    alpha_decoded: int
    alpha_stop_offset: int
    refusal: str
    os_error: int
    kind: str | None

class Encoding(tuple[Any, ...]):
    """An encoding's result; `alpha_dropped` 1 when a 24-bit original's depth, as
    elg_edit_depth rules, dropped the pixels' alpha."""

    status: int
    data: bytes | None
    os_error: int
    alpha_dropped: int

class StopWords(tuple[Any, ...]):
    text: str
    name: str
    is_fault: bool

def read_info(data: Buffer, /) -> Header:
    """elg_read_info."""

def read_chunks(data: Buffer, /) -> ChunkList:
    """elg_read_chunk step by step."""

def decode(
    data: Buffer, layout: int, bottom_up: bool, max_pixels: int, out: Any, /
) -> Decoding:
    """elg_decode into `out` (a writable buffer) or a new bytearray of width * height * 4 bytes,
    the GIL released for images of at least release_pixels()[0] pixels. NOT_ELG for bytes that
    elg_plausible refuses although a header is read from them."""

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
) -> Encoding:
    """elg_encode, the pixels checked against the sides first (BUFFER_TOO_SMALL before any
    memory is taken); with ``like`` at elg_edit_depth's depth, the one asked for or else the
    original's (alpha_dropped: 1 when the original's drops it); the GIL released for images of
    at least release_pixels()[1] pixels; ``interruptible`` (the main thread only): a signal
    handler that raises (Ctrl-C's KeyboardInterrupt) stops it and is raised."""

def status_text(status: int, /) -> str:
    """elg_status_text."""

def plausible(data: Buffer, /) -> bool:
    """elg_plausible: the one rule for "is this an ELG file?" (18 bytes are enough)."""

def chunk_list_text(data: Buffer, /) -> str:
    """elg_chunk_list_text: what is wrong with a form 2 file's chunk list ("" if nothing)."""

def refusal_text(data: Buffer, /) -> str:
    """elg_refusal_text: elgtool's words for bytes not read as an ELG file ("" if they are)."""

def file_kind(data: Buffer, /) -> str | None:
    """elg_file_kind: "ELG", "PNG", "BMP", another format's name ("JPEG", "PPM", ...) or None."""

def stop_words(stop: int, /) -> StopWords:
    """(elg_stop_text, elg_stop_name, elg_stop_is_fault) of a plane's ending."""

def plane_end_text(stop: int, decoded: int, stop_offset: int, total: int, /) -> str:
    """elg_plane_end_text: "filled", or "ran out at byte 12 after 3 of 16 pixels"."""

def release_pixels(decode: int, encode: int, /) -> tuple[int, int]:
    """Sets the sizes (pixels) from which decode and encode let other threads run, giving the
    ones before; a negative value keeps one. For the benches that measure them."""

class PixelBuffer:
    """Pixels decoded by a batch's worker, lent through the buffer protocol (writable)."""

    def __buffer__(self, flags: int, /) -> memoryview: ...

class Batch:
    """Files decoded or encoded on C++ threads that never take the GIL; results are taken
    oldest first, the GIL let go only while the oldest is not ready."""

    def add_file(self, path: bytes, /) -> None:
        """Decode the file at ``path`` (os.fsencode'd), read by a worker."""
    def add_data(self, data: Buffer, /) -> None:
        """Decode the ELG file in ``data``, held until its result is taken."""
    def add_pixels(
        self, pixels: Buffer, width: int, height: int, stride: int, like: Buffer | None, /
    ) -> None:
        """Encode them (checked against the sides at once, as encode does)."""
    def next(self, /) -> Decoding | Encoding | None:
        """The oldest job's result, waiting for it (Ctrl-C stops the wait); None once every
        job added is given back. A decoding's pixels are a PixelBuffer; status -1 for a file
        not read (os_error says why: ENODEV for a device)."""
    def close(self, /) -> None:
        """Stops the workers (an encoding within milliseconds) and drops every job; a worker
        blocked in a read (a FIFO without a writer) is left to end on its own. In a process forked
        from the one that made the batch it only lets go of it (add and next raise
        RuntimeError there)."""

def write_png(pixels: Buffer, width: int, height: int, alpha: bool, level: int, /) -> bytes:
    """elgtool's PNG file of RGBA pixels, top row first (alpha False: written as RGB)."""

def bitmap_header(width: int, height: int, /) -> bytes:
    """The 54 bytes before the bottom-up BGRA pixels of a BMP file as rastify writes it."""

def pam_header(width: int, height: int, alpha: bool, /) -> bytes:
    """The header of a PAM file of RGB_ALPHA (alpha) or RGB samples."""

def decode_batch(layout: int, bottom_up: bool, max_pixels: int, threads: int, /) -> Batch:
    """A batch that decodes on ``threads`` threads (0: every core), started as jobs come."""

def encode_batch(
    layout: int, bottom_up: bool, depth: int, level: int, form: int, aux1: int, aux2: int,
    threads: int, /
) -> Batch:
    """A batch that encodes on ``threads`` threads (0: every core), started as jobs come."""

def plane_fault_texts(
    depth: int, width: int, height: int, colour: _Plane, alpha: _Plane, /
) -> list[str]:
    """elg_plane_fault_text of each plane, colour first: the lines of the planes whose stream
    ran out or was damaged ("colour plane ran out at byte 12 after 3 of 16 pixels")."""

def bytes_needed(data: Buffer, /) -> int:
    """How many of an ELG file's first bytes can matter (its header with the chunk list, then
    elg_payload_bound for its sides), judged from those in ``data``; 0 while they do not yet
    hold the whole header; len(data) for bytes no more bytes make into an ELG file."""
