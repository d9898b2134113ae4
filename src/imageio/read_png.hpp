#pragma once

#include <cstdint>
#include <span>

#include "imageio/image.hpp"

// Reads a PNG file held in `file`: every colour type and bit depth, interlaced or not, tRNS
// applied; 16-bit samples give their high byte, grey and palette images give red = green =
// blue or the palette's colours. Gamma, colour profiles and the background are not applied:
// the samples are taken as they are; an index past the palette gives opaque black, as libpng
// does. A CRC or checksum error in a critical chunk, a truncated file, a damaged stream or a
// metadata chunk above 16 MiB is an error; a damaged ancillary chunk is passed over.
//
// On libspng (read_png.cpp) or, where Debian has none (MinGW-w64), on stb_image behind the same
// checks (read_png_stb.cpp), with the same pixels and words; a build with neither refuses every
// PNG file, saying so.
// Never reads outside `file`.
ReadResult read_png(std::span<const std::uint8_t> file, const ReadLimits& limits = {});
