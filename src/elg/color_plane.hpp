#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "elg/plane_end.hpp"

// The byte order of the decoded pixels: the stream's (blue, green, red, alpha), or red first.
// Copies move whole pixels, so decoding red first gives the same plane with bytes 0 and 2 swapped.
enum class PixelOrder { bgra, rgba };

// Decodes a colour stream into `plane`: 4-byte pixels (blue, green, red, alpha, or red first for
// PixelOrder::rgba), rows top to bottom, `width` pixels a row. Decoding stops at the terminator, at
// the end of the stream, at a full plane, or at a damaged code, which writes nothing. Pixels from
// `written` on are left as they were. A code cut short by a full plane writes what fits, and the
// position still passes the whole code.
PlaneEnd decode_color_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> plane,
                            std::uint32_t width, PixelOrder order = PixelOrder::bgra);
