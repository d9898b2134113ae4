#pragma once

#include <cstddef>
#include <cstdint>

// A zlib stream made of literals and runs only: each run of a byte repeated 3 to 258 times is
// one match at distance 1, everything else a literal, in dynamic Huffman blocks of a few
// thousand symbols each (stored where that is smaller). Filtered rows of photographs and painted
// art deflate smaller so than with the short matches of a general match finder, whose lengths
// and distances cost more than the literals they replace (zlib's Z_RLE strategy, and nearly
// what libpng's Z_FILTERED default does at zlib's high levels), and in a single pass.

// The most bytes such a stream of `size` bytes takes.
std::size_t deflate_runs_bound(std::size_t size);

// The zlib stream of `in` in `out` (of at least the bound's room); gives its size, 0 where the
// room is too small.
std::size_t deflate_runs(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                         std::size_t room);
