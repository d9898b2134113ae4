#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "elgtool/run_batch.hpp"

struct EncodeSettings {
    std::uint32_t depth = 0;  // 24, 32, or 0: 24 when every pixel is opaque
    int level = 0;            // 1 fastest to 9 smallest; 0: the library's default
    std::uint32_t form = 0;   // 0 short header, 1 or 2 long form
    std::uint32_t aux1 = 0, aux2 = 0;
    std::vector<std::uint8_t> like;  // an ELG file whose header the outputs keep; empty: none
    std::uint64_t max_pixels = 0;    // a larger input image fails its file; 0: no limit
    unsigned threads = 0;  // -j: the most threads at once, helpers of one image included; 0: cores
};

// Converts one PNG or BMP file (told apart by their first bytes) to an ELG file that decodes
// to its exact pixels. With depth 24 on an image that is not opaque, alpha is dropped with a
// warning.
void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  Converted& out);
