#pragma once

#include <cstddef>

// Why a plane decoder stopped, where, and how much it wrote.
enum class PlaneStop {
    full,           // the codes filled the plane
    terminator,     // the terminator came first
    end_of_stream,  // the stream ran out before the plane was full
    damaged,        // a code runs past the stream or copies what is not yet written
};

struct PlaneEnd {
    PlaneStop stop;
    std::size_t position;  // in the stream: the next code byte once full, the terminator, the
                           // damaged code's first byte, or the stream's length
    std::size_t written;   // pixels (colour) or bytes (alpha)
};

// Where a 32-bit image's alpha stream begins, counted from the colour stream's first byte: one
// byte past the end of the colour codes, or two past a terminator. The byte passed over is
// never examined. The position may lie past the end of the payload; the alpha stream is then
// empty.
constexpr std::size_t alpha_stream_start(const PlaneEnd& color) {
    return color.position + (color.stop == PlaneStop::terminator ? 2 : 1);
}
