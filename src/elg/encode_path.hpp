#pragma once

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
