#pragma once

#include <cstdint>
#include <span>
#include <string>

// The checks that both PNG readers make before they allocate an image, so that a few bytes
// that claim a huge image are refused, with the same words whichever library decodes.

// The PNG header's fields that say how many bytes its image takes.
struct PngShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 1;  // 1 grey or palette, 2 grey and alpha, 3 RGB, 4 RGBA
    unsigned bit_depth = 8;
    bool interlaced = false;
};

// The channels of a PNG colour type (0, 2, 3, 4, 6).
unsigned png_channels_of(unsigned color_type);

// "" when the IDAT chunks of `file` (as far as its chunks go, none checked yet) can hold the
// image: deflate makes at most 1032 bytes of one. Else "truncated PNG file (N bytes of image
// data cannot hold W x H pixels)".
std::string png_data_too_short(std::span<const std::uint8_t> file, const PngShape& shape);
