#pragma once

#include <array>
#include <cstdint>

constexpr std::uint64_t bitmap_header_size = 54;  // file header and info header

using BitmapHeaders = std::array<std::uint8_t, bitmap_header_size>;

// The two headers of an uncompressed BMP file (BITMAPFILEHEADER and BITMAPINFOHEADER, BI_RGB,
// no colour table) whose `length` pixel bytes follow them, rows bottom to top. The caller sees
// that length + 54 fits the 32-bit file size.
BitmapHeaders bitmap_headers(std::uint64_t length, std::uint32_t width, std::uint32_t height,
                             std::uint32_t bytes_per_pixel);
