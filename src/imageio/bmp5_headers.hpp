#pragma once

#include <array>
#include <cstdint>

constexpr std::uint64_t bitmap_v5_header_size = 14 + 124;  // file header and BITMAPV5HEADER

using BitmapV5Headers = std::array<std::uint8_t, bitmap_v5_header_size>;

// The headers of a 32-bit BMP file whose alpha byte is declared (BITMAPV5HEADER, BI_BITFIELDS,
// masks blue 0xFF, green 0xFF00, red 0xFF0000, alpha 0xFF000000, sRGB), so that readers that
// honour BMP alpha show it. `length` pixel bytes follow, blue first, rows bottom to top. The
// caller sees that length + 138 fits the 32-bit file size.
BitmapV5Headers bitmap_v5_headers(std::uint64_t length, std::uint32_t width, std::uint32_t height);
