#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/encode_output.hpp"
#include "elg/encode_plan.hpp"

// The tables of the alpha search, lent from the caller's work buffer.
struct AlphaTables {
    std::uint32_t* head;   // 1 << bits entries: the last byte starting each three-byte hash
    std::uint32_t* chain;  // chain_mask + 1 links
    std::uint32_t* last;   // 256 entries: the last position of each byte value
    std::uint32_t* pairs;  // 1 << bits entries: the last position of each hash of two bytes
    std::size_t bits;
    std::size_t chain_mask;
    ParseNode* nodes;  // optimal_block + 1 nodes for the optimal levels, else null
};

constexpr std::size_t alpha_chain_size = 8192;  // the most links: a power of two above the window

// Appends the alpha stream of `count` bytes, rows of `width`, to `out`; the codes fill the plane
// exactly.
void encode_alpha_plane(const std::uint8_t* alpha, std::size_t count, std::uint32_t width,
                        const LevelPlan& plan, const AlphaTables& tables, EncodeOutput& out);

// Appends the codes of part `part` (below plane_parts) to `out`, with tables of its own.
void encode_alpha_part(const std::uint8_t* alpha, std::size_t count, std::uint32_t width,
                       const LevelPlan& plan, const AlphaTables& tables, std::size_t part,
                       EncodeOutput& out);
