// The coder module `elg` for ImageMagick 6: what ImageMagick finds in elg.so when it meets an
// ELG file (by its name, x.elg, or by the prefix, elg:x.bin).
#include "elg/elg.h"
#include "magick.hpp"

namespace {

// Whether the first bytes of a file are an ELG file's, by the library's one rule: ImageMagick
// asks every coder it has loaded, and an ELG file's first three bytes are free, so a looser
// test would take PPM, PostScript or BMP files.
MagickBooleanType is_elg(const unsigned char* magick, const size_t length) {
    return elg_plausible(magick, length) != 0 ? MagickTrue : MagickFalse;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) size_t RegisterELGImage(void) {
    MagickInfo* entry = SetMagickInfo("ELG");
    entry->decoder = read_elg_image;
    entry->encoder = write_elg_image;
    entry->magick = is_elg;
    entry->adjoin = MagickFalse;  // one image a file: a list is written as out-0.elg, ...
    entry->seekable_stream = MagickFalse;
    entry->blob_support = MagickTrue;
    // Taken by its name or prefix only, never by a guess from the extension of another format.
    entry->format_type = ExplicitFormatType;
    entry->description = ConstantString("ELG image");
    entry->version = ConstantString(elg_version());
    entry->mime_type = ConstantString("image/x-elg");
    entry->magick_module = ConstantString("ELG");
    (void)RegisterMagickInfo(entry);
    return MagickImageCoderSignature;
}

__attribute__((visibility("default"))) void UnregisterELGImage(void) {
    (void)UnregisterMagickInfo("ELG");
}
}
