#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/encode_output.hpp"
#include "elg/encode_plan.hpp"

// The tables of the colour search, lent from the caller's work buffer.
struct ColorTables {
    // Entries hold a position and, above it, the colour of the pixel there.
    std::uint64_t* head;        // 1 << bits entries: the last pixel starting each two-pixel hash
    std::uint64_t* single;      // 1 << bits entries: the last pixel of each one-pixel hash
    std::uint64_t* chain;       // chain_mask + 1 links, or null
    std::uint32_t* buckets;     // 1 << bucket_bits buckets of bucket_words words, or null
    std::uint8_t* bucket_next;  // 1 << bucket_bits bytes: each bucket's next slot to fill
    std::size_t bits;
    std::size_t chain_mask;
    std::size_t bucket_bits;
    ParseNode* nodes;  // optimal_block + 1 nodes for the optimal levels, else null
};

// Appends the colour stream of `count` pixels, rows of `width`, to `out`. Each pixel is
// blue | green << 8 | red << 16: alpha has no place in the colour plane. The codes fill the
// plane exactly.
void encode_color_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t width,
                        const LevelPlan& plan, const ColorTables& tables, EncodeOutput& out);

// Appends the codes of part `part` (below plane_parts) to `out`: with tables of its own, from
// the pixels alone, so that the parts can be encoded at once.
void encode_color_part(const std::uint32_t* pixels, std::size_t count, std::uint32_t width,
                       const LevelPlan& plan, const ColorTables& tables, std::size_t part,
                       EncodeOutput& out);
