#pragma once

#include <cstddef>
#include <cstdint>

// What a level does, as switches and depths. Each level names only where it departs from the
// defaults here: greedy parsing over every pixel's candidates, no chain (the hash head only), one
// row above, tables of up to 1 << 16 entries. Levels 1 to 3 are the fast ones (1 takes the
// obvious matches as they come, 3 keeps the two-pixel hash's last positions in buckets), 4 to 7
// add lazy matching and deeper searches, 8 and 9 find each block's cheapest parse; encode.cpp
// tells how each search works.
struct LevelPlan {
    bool optimal = false;      // a shortest-path parse over blocks, instead of greedy
    bool lazy = false;         // greedy: a match is put off when the next pixel starts a better one
    bool insert_all = true;    // every pixel enters the hash tables, not only the first of a code
    unsigned chain_depth = 1;  // candidates walked in the hash chain (1: the head only, no chain)
    unsigned row_checks = 1;   // rows above tried directly for a single pixel, each column and +-1
    unsigned alpha_depth = 1;  // the same for the alpha plane
    unsigned hash_bits = 16;   // the most bits of the hash tables: small ones stay in the cache
    bool fast = false;         // the obvious matches only, taken as they come
    unsigned take_at = 256;    // optimal parse: a match this long is taken as it comes
    bool every_length = false;   // optimal parse: each shorter length of a match, not only the
                                 // longest of each cost
    unsigned single_rows = 0;    // a pixel that no longer match covers: rows above (to 16) scanned
                                 // for a one-byte row reference
    unsigned probe_below = 256;  // the hash chain is walked only while the matches from the fixed
                                 // places are shorter than this
    bool lazy_filter = false;    // lazy: the next pixel is searched only where a look at the
                                 // likeliest places finds a copy that may reach past the match
    bool buckets = false;        // colour: the two-pixel hash keeps its last positions in buckets
                                 // of bucket_ways entries, one cache miss a pixel, not a chain
};

// A bucket: the last positions of one two-pixel hash, newest first, in two cache lines. As many
// as the chain depth of the level that uses them, so that it sees every candidate a chain would.
constexpr std::size_t bucket_ways = 16;
constexpr std::size_t bucket_words = 2 * bucket_ways;  // a key and a position each

constexpr int default_level = 3;
constexpr int top_level = 9;

constexpr LevelPlan level_plan(int level) {
    switch (level) {
        case 1: return {.insert_all = false, .hash_bits = 13, .fast = true};
        case 2: return {.hash_bits = 14};
        case 3: return {.chain_depth = 16, .alpha_depth = 8, .buckets = true};
        case 4:
            return {.lazy = true,
                    .chain_depth = 8,
                    .alpha_depth = 8,
                    .single_rows = 16,
                    .probe_below = 8,
                    .lazy_filter = true};
        case 5:
            return {.lazy = true,
                    .chain_depth = 16,
                    .row_checks = 2,
                    .alpha_depth = 8,
                    .single_rows = 16};
        case 6:
            return {.lazy = true,
                    .chain_depth = 16,
                    .row_checks = 4,
                    .alpha_depth = 16,
                    .single_rows = 16};
        case 7:
            return {.lazy = true,
                    .chain_depth = 32,
                    .row_checks = 8,
                    .alpha_depth = 32,
                    .hash_bits = 17,
                    .single_rows = 16};
        case 8:
            return {.optimal = true,
                    .chain_depth = 32,
                    .row_checks = 8,
                    .alpha_depth = 32,
                    .hash_bits = 17,
                    .take_at = 68};
        default:
            return {.optimal = true,
                    .chain_depth = 160,
                    .row_checks = 16,
                    .alpha_depth = 160,
                    .hash_bits = 17,
                    .every_length = true};
    }
}

// The sizes of the hash tables lent by the caller in `work`.
struct TableSizes {
    std::size_t head_bits;    // heads of the two-pixel (three-byte) hash
    std::size_t chain;        // chain links, a power of two; 0 when the level walks no chain
    std::size_t bucket_bits;  // colour buckets (plan.buckets): 1 << bucket_bits of them, else 0
};

// A bucket for every unit of the image, up to 1 << 15 buckets (4 MiB): a larger table gains
// little and its misses reach past the shared cache, while probing costs a miss a pixel whatever
// its size.
constexpr std::size_t bucket_most_bits = 15;

inline TableSizes table_sizes(std::uint64_t units, const LevelPlan& plan) {
    // Level 1 has a table entry for every two pixels at most: on a small image, clearing tables
    // as large as the image takes a good part of the time, for few bytes.
    const std::size_t sparse = plan.fast ? 1 : 0;
    std::size_t bits = 8;
    while (bits < plan.hash_bits && (std::uint64_t{1} << (bits + sparse)) < units)
        ++bits;
    std::size_t bucket_bits = 0;
    if (plan.buckets) {
        bucket_bits = 8;
        while (bucket_bits < bucket_most_bits && (std::uint64_t{1} << bucket_bits) < units)
            ++bucket_bits;
        return {bits, 0, bucket_bits};
    }
    std::size_t chain = 0;
    if (plan.chain_depth > 1 || plan.optimal) {
        chain = 256;
        while (chain < (std::size_t{1} << 18) && chain < units)
            chain <<= 1;
    }
    return {bits, chain, 0};
}

// The optimal levels parse each part of this many pixels (bytes) of a plane on its own, from a
// fresh start (no literal run open, no last distance), so that the parts can be encoded at once
// on several threads and give the same file as one thread.
constexpr std::size_t part_units = std::size_t{1} << 18;

// The parts of a plane of `count` pixels (bytes) that can be encoded apart: their codes, one part
// after the other, are the stream that the plane's encoder writes in one go.
inline std::size_t plane_parts(std::size_t count, const LevelPlan& plan) {
    return plan.optimal && count > part_units ? (count + part_units - 1) / part_units : 1;
}

// Blocks of the optimal parse: its nodes live in `work` as well.
constexpr std::size_t optimal_block = std::size_t{1} << 15;

struct ParseNode {
    std::uint32_t cost;     // bytes from the block's start to here
    std::uint32_t back;     // the code that ends here: its distance, or one of the kinds below
    std::uint16_t count;    // and its length
    std::uint16_t literal;  // literal pixels just before here on the cheapest path
};

constexpr std::uint32_t node_literal = 0;          // ParseNode::back of a literal pixel
constexpr std::uint32_t node_repeat = 0xFFFFFFFF;  // of a repeat
constexpr std::uint32_t no_position = 0xFFFFFFFF;  // an empty hash table entry
