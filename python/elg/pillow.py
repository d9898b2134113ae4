"""The ELG format for Pillow: importing this module registers it.

    import elg.pillow
    from PIL import Image
    im = Image.open("cg/pic.elg")       # RGBA (32-bit files) or RGB (24-bit); size from the header
    im.load()                           # the pixels, decoded now
    im.save("out.elg", like=open("cg/pic.elg", "rb").read())

ELG has no magic number, so the format is registered after all of Pillow's own and claims a file
only when libelg reads a supported header from it (a known form, depth 24 or 32) with sides of
at least 1 and a payload inside the file. ``im.info`` holds the header's fields ("elg_form",
"elg_aux1", "elg_aux2", "elg_chunks", ...), "elg_chunk_list", the chunks of a form 2 file (a
tuple of ``elg.Chunk``: id, offset, length, data), and "elg_header", the header's bytes with its
chunk list, which serves as ``like`` when saving.

Save options: ``level``, ``depth``, ``form``, ``aux1``, ``aux2``, ``like`` (see ``elg.encode``).
"""

from __future__ import annotations

from typing import IO, Any

from PIL import Image, ImageFile

from . import Error, Status, _chunk_list, _elg, decode, encode

FORMAT = "ELG"
MIME = "image/x-elg"

_options = {"strict": False}


def _plausible(info: tuple[int, ...], size: int | None) -> bool:
    """Whether libelg's reading of a header (``_elg.read_info``'s tuple) looks like an ELG file of
    `size` bytes (None: not known yet)."""
    status, _form, _type, depth, width, height = info[:6]
    payload_offset = info[9]
    if status != Status.OK or depth not in (24, 32) or width < 1 or height < 1:
        return False
    return size is None or payload_offset < size


def _accept(prefix: bytes) -> bool:
    # Pillow lends the first 16 bytes: enough for both header forms, not for a chunk list.
    return _plausible(_elg.read_info(prefix), None)


def _read_header(fp: IO[bytes]) -> tuple[bytes, tuple[int, ...], int]:
    """The header's bytes (a form 2 chunk list included, as far as the file holds it), libelg's
    reading of them, and the file's size. Reads only as far as the header reaches."""
    fp.seek(0, 2)
    size = fp.tell()
    fp.seek(0)
    data = fp.read(4096)
    info = _elg.read_info(data)
    # A chunk list that runs off the bytes read ends there for the library: read on while the
    # file has more.
    while info[0] == Status.OK and info[9] >= len(data) and len(data) < size:
        more = fp.read(max(len(data), 4096))
        if not more:
            break
        data += more
        info = _elg.read_info(data)
    return data[: min(info[9], len(data))], info, size


class ElgImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "ELG image"

    def _open(self) -> None:
        header, info, size = _read_header(self.fp)
        if not _plausible(info, size):
            raise SyntaxError("not an ELG file")
        _status, form, type_depth, depth, width, height, aux1, aux2, chunks, offset, _ = info
        self._size = (width, height)
        self.mode = "RGBA" if depth == 32 else "RGB"
        self.info.update(
            elg_form=form,
            elg_type_depth=type_depth,
            elg_depth=depth,
            elg_aux1=aux1,
            elg_aux2=aux2,
            elg_chunks=chunks,
            elg_chunk_list=_chunk_list(header),
            elg_payload_offset=offset,
            elg_payload_size=size - offset,
            elg_header=header,
        )
        # The pixels come from load(); a tile says that something is still to read.
        self.tile = [("elg", (0, 0) + self.size, 0, None)]

    def load(self) -> Any:
        if self.tile and self.im is None:
            self.fp.seek(0)
            data = self.fp.read()
            try:
                # Pillow has applied its own limit on the sides at open.
                image = decode(data, max_pixels=0, strict=_options["strict"])
            except Error as e:
                raise OSError(f"broken ELG file: {e}") from e
            # Pillow maps the decoded buffer as it is (no copy); a 24-bit image is then packed
            # into Pillow's RGB, whose fourth byte is always 255.
            mapped = Image.frombuffer("RGBA", self.size, image.pixels, "raw", "RGBA", 0, 1)
            if self.mode == "RGB":
                self.im = mapped.im.convert("RGB")
            else:
                self.im = mapped.im
                self.readonly = 1  # the buffer is not Pillow's: a change to it copies first
            self.tile = []
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)


def _save(im: Image.Image, fp: IO[bytes], filename: str | bytes) -> None:
    options = im.encoderinfo
    known = ("level", "depth", "form", "aux1", "aux2", "like")
    fp.write(encode(im, **{k: options[k] for k in known if options.get(k) is not None}))


def register(strict: bool = False) -> None:
    """Registers ELG with Pillow after all of its own formats (again: only sets ``strict``)."""
    _options["strict"] = strict
    if FORMAT in Image.OPEN:
        return
    # Every one of Pillow's formats first: ELG, with no magic number, is tried last.
    Image.init()
    Image.register_open(FORMAT, ElgImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extension(FORMAT, ".elg")
    Image.register_mime(FORMAT, MIME)


register()
