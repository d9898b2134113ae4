#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "elg/header_rules.hpp"
#include "elg/plane_end.hpp"

// Where the decoded pixels go: `height` rows `stride` bytes apart, each `width` 4-byte pixels.
struct PixelTarget {
    bool rgba;       // red first; else blue first, as the planes and a BMP hold them
    bool bottom_up;  // last row first
    std::span<std::uint8_t> pixels;
    std::size_t stride;
    std::span<std::uint8_t> work;
};

struct ImageEnd {
    PlaneEnd color;
    PlaneEnd alpha;             // all zero for a 24-bit image
    std::uint64_t alpha_start;  // in the payload; may lie past its end
};

// The bytes of work that decode_image needs: the alpha plane of a 32-bit image, and the colour
// plane too when rows are padded.
std::uint64_t decode_work_size(const ElgHeader& header, std::uint64_t stride);

// Decodes a 24- or 32-bit payload into `target`, whose buffers the caller has sized: pixels at
// least stride * (height - 1) + width * 4 bytes, work decode_work_size bytes. Pixels that no
// code reaches are 0, 0, 0, 0; bytes between width * 4 and the stride are never written.
ImageEnd decode_image(std::span<const std::uint8_t> payload, const ElgHeader& header,
                      const PixelTarget& target);
