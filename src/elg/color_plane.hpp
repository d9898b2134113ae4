#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Decodes a colour stream into `plane`: 4-byte pixels (blue, green, red, alpha), rows top to
// bottom, `width` pixels a row. Decoding stops at the terminator, at the end of the stream, at
// a full plane, or at a damaged code, which writes nothing. Pixels that no code reaches keep
// what they held. Returns the read position plus one, which is where a 32-bit image's alpha
// stream begins; after a damaged code the read position is that code's first byte.
std::size_t decode_color_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> plane,
                               std::uint32_t width);
