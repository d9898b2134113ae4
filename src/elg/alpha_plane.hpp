#pragma once

#include <cstdint>
#include <span>

#include "elg/plane_end.hpp"

// Decodes an alpha stream into `alpha`, one byte a pixel, rows top to bottom, read as one flat
// run of bytes. Decoding stops at the terminator, at the end of the stream, at a full plane, or
// at a damaged code, which writes nothing. Bytes from `written` on keep what they held.
PlaneEnd decode_alpha_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> alpha);
