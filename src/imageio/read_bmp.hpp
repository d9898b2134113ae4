#pragma once

#include <cstdint>
#include <span>

#include "imageio/image.hpp"

// Reads a BMP file held in `file`: the 12-byte core header and the 40-, 52-, 56-, 108- and
// 124-byte info headers (V4, V5), rows bottom-up or top-down (a negative height); BI_RGB at 1,
// 4, 8 (a palette), 16 (5-5-5), 24 and 32 bits; BI_BITFIELDS and BI_ALPHABITFIELDS at 16 and
// 32 bits, with or without an alpha mask. Compressed files (RLE, JPEG, PNG) are refused.
//
// Alpha comes from an alpha mask where the header gives one and the compression is
// BI_BITFIELDS or BI_ALPHABITFIELDS, and is then taken as it is, every value 0 included. A
// 32-bit BI_RGB file's fourth byte is alpha (rastify writes real alpha there) unless every
// fourth byte is 0: such a file is the usual opaque one, read with alpha 0xFF and a warning,
// since a wholly transparent image looks the same. Every other file is opaque.
//
// Never reads outside `file`, whatever its bytes.
ReadResult read_bmp(std::span<const std::uint8_t> file, const ReadLimits& limits = {});
