#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "support/bytes.hpp"

// Seedable generators of code streams for both planes, for the property tests, the fuzz corpus
// and the benchmarks.

enum class Mix {
    every_form,  // every form of the table, parameters often at the ends of their ranges
    noise,       // literal runs of random colours: the most stream bytes per pixel
    flat,        // repeats and long copies, as in flat art
    row_refs,    // one-byte row references (colour) or short back-references (alpha)
};

enum class Ending {
    fill_exactly,  // the codes fill the plane exactly; a stray byte may follow
    overrun,       // the last code is larger than the room left
    terminator,    // a terminator before the plane is full, then stray bytes
    run_out,       // the stream ends before the plane is full, without a terminator
};

struct StreamKind {
    Mix mix;
    Ending ending;
};

// A colour stream for a plane of `pixels` pixels, `width` a row (width > 0).
Bytes make_color_stream(std::mt19937_64& rng, std::uint32_t width, std::size_t pixels,
                        StreamKind kind);

// An alpha stream for a plane of `size` bytes.
Bytes make_alpha_stream(std::mt19937_64& rng, std::size_t size, StreamKind kind);

// A damaged copy of a colour or alpha stream: cut short at a random byte, a random byte
// replaced, or a copy that reaches before the start placed first.
Bytes damage_stream(std::mt19937_64& rng, Bytes stream, bool colour);

StreamKind random_kind(std::mt19937_64& rng);
