#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/bmp_headers.hpp"

// Writes an uncompressed BMP file: the two headers, then `pixels` unchanged (rows bottom to top,
// no colour table, no padding). The caller sees that pixels.size() + 54 fits the 32-bit file
// size. A failed open, write or close prints one line and ends the process with status -1,
// removing the incomplete file first when it is a regular file.
void save_bitmap(const std::string& path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                 std::uint32_t height, std::uint32_t bytes_per_pixel);
