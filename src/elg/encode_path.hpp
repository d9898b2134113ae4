#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "elg/encode_plan.hpp"

// The cheapest path through a block, shared by the colour and alpha planes' optimal parses:
// nodes[k] holds the cheapest way found to reach pixel (byte) k of the block and the code that
// ends there.

constexpr std::uint32_t unreachable_cost = 0xFFFFFFFF;  // a node no code has reached yet

// The nodes of a block, made unreachable only as far as a code has reached: a block that a
// long match closes early costs no more than the nodes it used.
struct PathNodes {
    ParseNode* node;
    std::size_t reach;
};

// Keeps the code that reaches `at` for `cost` when no cheaper way there is known.
inline void relax(PathNodes& nodes, std::size_t at, std::uint32_t cost, std::uint32_t back,
                  std::size_t count, std::uint16_t literal) {
    while (nodes.reach < at)
        nodes.node[++nodes.reach] = {unreachable_cost, node_literal, 0, 0};
    ParseNode& node = nodes.node[at];
    if (cost < node.cost) node = {cost, back, std::uint16_t(count), literal};
}

// Walks back from `end`, turning each node's "code that ends here" into "code that starts
// here", then hands each copy on the path, in order, to put(at, count, back); literal pixels
// are left to the caller's literal runs.
template <typename Put>
void put_path(ParseNode* nodes, std::size_t end, Put put) {
    std::uint32_t carry_back = 0;
    std::uint16_t carry_count = 0;
    std::size_t k = end;
    while (true) {
        const std::uint32_t back = nodes[k].back;
        const std::uint16_t count = nodes[k].count;
        nodes[k].back = carry_back;
        nodes[k].count = carry_count;
        if (k == 0) break;
        carry_back = back;
        carry_count = count;
        k -= count;
    }
    for (k = 0; k < end; k += nodes[k].count) {
        if (nodes[k].back != node_literal) put(k, nodes[k].count, nodes[k].back);
    }
}

// The block loop of both planes' optimal parses. Each block of up to optimal_block pixels
// (bytes) from `from` to `to` is parsed into its cheapest path, then handed on as codes; a match
// of at least the plan's take_at closes the block where it starts and is taken as it comes.
// `Plane`, taken by value so that its fields stay in registers, holds what is the plane's own: its
// Code (a match), how many candidates a position can have, a stored value's bytes and the longest
// short literal run (where a run's code grows), and
//   stopped(at)    whether the caller asked to stop, at position `at`
//   nodes()        the nodes of a block
//   find(i, limit, codes), enter(i), best(codes, found)   the candidates at i, the hash tables
//   relax_codes(reach, k, here, codes, found)   the copies and repeats from node k
//   put_path(start, end), take(i, code), move(count), finish(to)   the codes written
template <typename Plane>
void parse_blocks(Plane plane, std::size_t from, std::size_t to) {
    typename Plane::Code codes[Plane::candidates];
    ParseNode* nodes = plane.nodes();
    std::size_t start = from;
    while (start < to) {
        if (plane.stopped(start)) return;
        const std::size_t length = std::min(to - start, optimal_block);
        const std::size_t limit = start + length;
        nodes[0] = {0, node_literal, 0, 0};
        PathNodes reach{nodes, 0};
        std::size_t k = 0;
        std::size_t next_start = limit;
        for (; k < length; ++k, plane.move(1)) {
            const std::size_t i = start + k;
            const std::size_t found = plane.find(i, limit, codes);
            plane.enter(i);
            const typename Plane::Code best = plane.best(codes, found);
            if (best.count >= plane.take_at()) {
                // Nothing better is likely to cross a match this long: close the block here.
                plane.put_path(start, k);
                plane.take(i, best);
                for (std::size_t m = 1; m < best.count; ++m)
                    plane.enter(i + m);
                next_start = i + best.count;
                plane.move(best.count);
                break;
            }
            const ParseNode here = nodes[k];
            // A literal: its stored value, and a code byte where a run starts or outgrows its
            // short form.
            const std::uint32_t header =
                (here.literal == 0 || here.literal == Plane::literal_short) ? 1 : 0;
            relax(reach, k + 1, here.cost + std::uint32_t(Plane::stored) + header, node_literal, 1,
                  std::uint16_t(std::min<std::size_t>(here.literal + 1, 0xFFFF)));
            plane.relax_codes(reach, k, here, codes, found);
        }
        if (k == length) plane.put_path(start, length);
        start = next_start;
    }
    plane.finish(to);
}
