"""The ELG format for Pillow: importing this module registers it.

    import elg.pillow
    from PIL import Image
    im = Image.open("cg/pic.elg")       # RGBA (32-bit files) or RGB (24-bit); size from the header
    im.load()                           # the pixels, decoded now
    im.save("out.elg", like=open("cg/pic.elg", "rb").read())

ELG has no magic number. A file is taken for ELG by libelg's one rule (``elg_plausible``, the
rule of elgtool and the other readers: a header libelg reads, of a known form and depth 24 or
32, that does not start as another format's file does: BMP, PPM, TGA, WBMP and the others
``elg_file_kind`` names). Pillow sees only a file's first 16 bytes when it asks, too few for
some of those tests, so ELG is tried last, after every format Pillow reads: a file that one of
Pillow's readers takes opens as that format.
Apart from that rule, and only because Pillow cannot show an image without pixels, a file with
a side of 0 is left to the other formats.

``im.info`` holds the header's fields: "elg_form" ("short", "1" or "2", as elgtool names the
forms; "elg_form_number" 0, 1 or 2), "elg_aux1", "elg_aux2", "elg_chunks", ...;
"elg_chunk_list", the chunks of a form 2 file (a tuple of ``elg.Chunk``: id, offset, length,
data); and "elg_header", the header's bytes with its chunk list, which serves as ``like`` when
saving.

Save options: ``level``, ``depth``, ``form``, ``aux1``, ``aux2``, ``like`` (see ``elg.encode``).
"""

from __future__ import annotations

from typing import IO, Any

from PIL import Image, ImageFile

from . import _FAULTS, _FORM_NAMES, Error, _chunk_list, _decoded, _elg, _read_elg, encode

FORMAT = "ELG"
MIME = "image/x-elg"

_options = {"strict": False}

# What _open reads at once: the whole file for most sprites, so that load() reads nothing more.
_FIRST_READ = 65536


def _showable(info: Any) -> bool:
    """Pillow's own condition, beside the library's rule: an image with pixels."""
    return info.width > 0 and info.height > 0


def _accept(prefix: bytes) -> bool:
    # Pillow lends the first 16 bytes: both fixed headers, not a BMP's info header size (bytes
    # 14 to 17), so that _open applies the rule again to the bytes it reads.
    return bool(_elg.plausible(prefix)) and _showable(_elg.read_info(prefix))


def _read_header(fp: IO[bytes]) -> tuple[bytes, Any, int]:
    """The file's first bytes (its header with a form 2 chunk list as far as the file holds
    it, and for most files all of it), libelg's reading of them, and the file's size."""
    data = fp.read(_FIRST_READ)  # Pillow gives the file at its start
    if len(data) < _FIRST_READ:  # a binary file's read stops short only at its end
        size = len(data)
    else:
        fp.seek(0, 2)
        size = fp.tell()
        fp.seek(len(data))
    info = _elg.read_info(data)
    # A chunk list that runs off the bytes read ends there for the library: read on while the
    # file has more.
    while info.status == _elg.OK and info.payload_offset >= len(data) and len(data) < size:
        more = fp.read(max(len(data), _FIRST_READ))
        if not more:
            break
        data += more
        info = _elg.read_info(data)
    return data, info, size


def _map_rgb_works() -> bool:
    """Whether this Pillow maps 4-byte pixels as an RGB image, as its RGB images are laid out
    (4 bytes a pixel, the fourth unused): then a 24-bit image is shown with no copy."""
    try:
        core = Image.core.map_buffer(bytearray(b"\x01\x02\x03\xff"), (1, 1), "raw", 0,
                                     ("RGB", 0, 1))
        return core.mode == "RGB" and core.getpixel((0, 0)) == (1, 2, 3)
    except Exception:
        return False


_MAP_RGB = _map_rgb_works()


class ElgImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "ELG image"

    def _open(self) -> None:
        data, info, size = _read_header(self.fp)
        if info.status != _elg.OK or not _elg.plausible(data) or not _showable(info):
            raise SyntaxError(_elg.refusal_text(data) or "an ELG image without pixels")
        form, offset = info.form, info.payload_offset
        header = data[: min(offset, len(data))]
        self._size = (info.width, info.height)
        self.mode = "RGBA" if info.depth == 32 else "RGB"
        self.info.update(
            elg_form=_FORM_NAMES[form],
            elg_form_number=form,
            elg_type_depth=info.type_depth,
            elg_depth=info.depth,
            elg_aux1=info.aux1,
            elg_aux2=info.aux2,
            elg_chunks=info.chunks,
            elg_chunk_list=_chunk_list(header) if form == 2 else (),
            elg_payload_offset=offset,
            elg_payload_size=max(0, size - offset),  # the payload may lie at the end or past it
            elg_header=header,
        )
        # What _open read: the whole file when it is small, kept for load().
        needed = _elg.bytes_needed(data)
        self._elg_data = data if len(data) == size or 0 < needed <= len(data) else None
        # The pixels come from load(); a tile says that something is still to read.
        self.tile = [("elg", (0, 0) + self.size, 0, None)]

    def load(self) -> Any:
        if self.tile and self.im is None:
            data = self._elg_data
            if data is None:
                self.fp.seek(0)
                data = _read_elg(self.fp)[0]  # as far as the image can need, not to the end
            self._elg_data = None
            # Pillow has applied its own limit on the sides at open.
            result = _elg.decode(data, _elg.RGBA, False, 0, None)
            status, pixels = result.status, result.pixels
            # The record of the image is made only for what it says: an error, or faults.
            if status != _elg.OK or result.color_stop in _FAULTS or result.alpha_stop in _FAULTS:
                try:
                    _decoded(result, "RGBA", False, 0, _options["strict"], data)
                except Error as e:
                    raise OSError(f"broken ELG file: {e}") from e
            # Pillow maps the decoded buffer as it is (no copy): RGBA, or RGB where Pillow's
            # RGB pixels have the same 4 bytes; otherwise a 24-bit image is packed into RGB.
            if self.mode == "RGBA" or _MAP_RGB:
                self.im = Image.core.map_buffer(pixels, self.size, "raw", 0, (self.mode, 0, 1))
                self.readonly = 1  # the buffer is not Pillow's: a change to it copies first
            else:
                mapped = Image.frombuffer("RGBA", self.size, pixels, "raw", "RGBA", 0, 1)
                self.im = mapped.im.convert("RGB")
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
    """Registers ELG with Pillow, tried after its own formats (again: only sets ``strict``)."""
    _options["strict"] = strict
    if FORMAT in Image.OPEN:
        return
    # Every one of Pillow's formats loaded first, so that ELG comes after all of them in the
    # order Image.open tries (Pillow would otherwise load the rest only when none of the first
    # few took a file, and ELG would come before them).
    Image.init()
    Image.register_open(FORMAT, ElgImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extension(FORMAT, ".elg")
    Image.register_mime(FORMAT, MIME)


register()
