#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Where the last block of a raw deflate stream begins and where the stream ends, in bits from
// its first byte (bit 0 is the low bit of byte 0). A compressor that cannot leave a stream open
// marks its last block final; a stream deflated in pieces clears that bit and goes on from the
// end bit.
struct DeflateEnd {
    std::size_t last_block_bit;  // the block's BFINAL bit
    std::size_t end_bit;         // the bit after its end-of-block code
};

// Walks the blocks of `stream` up to the first final one; false where the stream is not sound
// deflate (a code no table has, a block cut short) or has no final block.
bool find_last_deflate_block(std::span<const std::uint8_t> stream, DeflateEnd& end);
