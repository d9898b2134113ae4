#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The tRNS chunk as both PNG readers take it, and the other chunk rules in which libspng and the
// reader on stb_image would differ; applied to the file before either library sees it, so that
// they read the same pixels and say the same words.
//
// tRNS is kept wherever it can say something, as Pillow keeps it: before PLTE (it is moved after
// it), or with more entries than the palette (the entries past it, which no index can use, are
// left out). Where it cannot (a grey or RGB colour key of the wrong length, a tRNS in an image
// with an alpha channel) it is passed over with a warning, as libpng passes it over. A first
// chunk other than IHDR and a second PLTE are refused, as libpng refuses them. A tRNS whose CRC
// fails is left as it is, for the reader to pass over as any damaged ancillary chunk.
struct PngTransparency {
    std::string error;               // the refusal; empty when the file goes on to the reader
    std::string warning;             // what was passed over
    std::vector<std::uint8_t> file;  // the file with its tRNS mended; empty when nothing changed
};

// Walks the chunks of `file` up to its image data, as far as they go: a cut or odd file is left
// for the reader to refuse in its words.
PngTransparency mend_png_transparency(std::span<const std::uint8_t> file);
