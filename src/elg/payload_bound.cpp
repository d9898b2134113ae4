#include <algorithm>

#include "elg/alpha_codes.hpp"
#include "elg/color_codes.hpp"
#include "elg/elg.h"

namespace {

// What the codes of a plane's table can cost, read from the table itself.
struct PlaneCost {
    std::uint64_t per_unit;  // the most stream bytes a code takes for each pixel (byte) it writes
    std::uint64_t longest;   // the most bytes of one code, its count filled
};

constexpr std::uint64_t code_size(const CodeForm& f, std::uint64_t count, std::uint64_t stored) {
    switch (f.source) {
        case CodeSource::stream: return head_bytes(f) + stored * count;
        case CodeSource::stored: return head_bytes(f) + stored;
        default: return head_bytes(f);
    }
}

template <std::size_t N>
constexpr PlaneCost cost_of(const CodeForm (&forms)[N], std::uint64_t stored) {
    PlaneCost cost{0, 0};
    for (const CodeForm& f : forms) {
        // Bytes per unit are most at the smallest count, whatever the form.
        const std::uint64_t least = min_count(f);
        cost.per_unit = std::max(cost.per_unit, (code_size(f, least, stored) + least - 1) / least);
        cost.longest = std::max(cost.longest, code_size(f, max_count(f), stored));
    }
    return cost;
}

constexpr PlaneCost color_cost = cost_of(color::forms, color::stored_bytes);
constexpr PlaneCost alpha_cost = cost_of(alpha::forms, alpha::stored_bytes);
static_assert(color_cost.per_unit == 4 && alpha_cost.per_unit == 2);

// A plane of `units` stops before its codes pass `units` of the costliest, every code before
// the last writing all it counts; the last may count more than is left, and is read whole.
constexpr std::uint64_t plane_bound(const PlaneCost& cost, std::uint64_t units) {
    return cost.per_unit * units + cost.longest;
}

// The alpha stream starts one byte past the colour codes, or two past a terminator.
constexpr std::uint64_t bytes_between = 2;

}  // namespace

uint64_t elg_payload_bound(uint32_t width, uint32_t height, uint32_t depth) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t color = plane_bound(color_cost, pixels);
    if (depth == 24) return color;
    return color + bytes_between + plane_bound(alpha_cost, pixels);
}
