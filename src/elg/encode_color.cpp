#include "elg/encode_color.hpp"

#include <algorithm>

#include "elg/encode_color_codes.hpp"

namespace {

constexpr std::size_t stored_bytes = 3;  // a literal or repeated pixel: blue, green, red
constexpr std::size_t max_candidates = 192;
constexpr std::size_t long_enough = 256;  // a match this long is taken without weighing others
constexpr std::size_t max_match = 65536;  // longer matches are cut, and go on in the next code
constexpr std::uint32_t unreachable = 0xFFFFFFFF;

struct Match {
    std::size_t count;
    std::size_t back;  // node_repeat for a repeat
    std::size_t cost;  // stream bytes
};

struct ColorParse {
    const std::uint32_t* p;
    std::size_t n;
    std::size_t width;
    LevelPlan plan;
    ColorTables t;
    EncodeOutput& out;
    std::size_t literal_start;  // first pixel of the literal run not yet written
    std::size_t last_back;      // distance of the last copy
};

std::uint32_t hash_pair(const ColorParse& s, std::size_t i) {
    const std::uint32_t h = s.p[i] * 0x9E3779B1u ^ s.p[i + 1] * 0x85EBCA77u;
    return h >> (32 - s.t.bits);
}
std::uint32_t hash_one(const ColorParse& s, std::size_t i) {
    return (s.p[i] * 0x9E3779B1u) >> (32 - s.t.bits);
}

void insert(ColorParse& s, std::size_t i) {
    s.t.single[hash_one(s, i)] = std::uint32_t(i);
    if (i + 1 >= s.n) return;
    const std::uint32_t h = hash_pair(s, i);
    if (s.t.chain != nullptr) s.t.chain[i & s.t.chain_mask] = s.t.head[h];
    s.t.head[h] = std::uint32_t(i);
}

std::size_t match_length(const std::uint32_t* p, std::size_t i, std::size_t j, std::size_t limit) {
    std::size_t k = 0;
    while (k < limit && p[i + k] == p[j + k])
        ++k;
    return k;
}

std::size_t column(const ColorParse& s, std::size_t i) {
    return i % s.width;
}

// The bytes of copying `count` pixels from `back` before pixel `i`, in codes of up to 256.
std::size_t copy_cost(const ColorParse& s, std::size_t i, std::size_t back, std::size_t count) {
    std::size_t cost = 0;
    while (count > 0) {
        const std::size_t c = std::min(count, color_max_copy);
        const std::size_t size = copy_code(back, c, column(s, i), s.width).size;
        if (size == 0) return unreachable;
        cost += size;
        count -= c;
        i += c;
    }
    return cost;
}

void put_copy(ColorParse& s, std::size_t i, std::size_t back, std::size_t count) {
    while (count > 0) {
        const std::size_t c = std::min(count, color_max_copy);
        put_code(s.out, copy_code(back, c, column(s, i), s.width));
        count -= c;
        i += c;
    }
}

void put_colour(EncodeOutput& out, std::uint32_t pixel) {
    if (!has_room(out, stored_bytes)) return;
    out.data[out.size++] = std::uint8_t(pixel);
    out.data[out.size++] = std::uint8_t(pixel >> 8);
    out.data[out.size++] = std::uint8_t(pixel >> 16);
}

void flush_literals(ColorParse& s, std::size_t end) {
    while (s.literal_start < end) {
        const std::size_t c = std::min(end - s.literal_start, color_max_literal);
        put_code(s.out, literal_code(c));
        for (std::size_t k = 0; k < c; ++k)
            put_colour(s.out, s.p[s.literal_start + k]);
        s.literal_start += c;
    }
}

void put_match(ColorParse& s, std::size_t i, const Match& m) {
    flush_literals(s, i);
    if (m.back == node_repeat) {
        put_code(s.out, repeat_code(m.count));
        put_colour(s.out, s.p[i]);
    } else {
        put_copy(s, i, m.back, m.count);
        s.last_back = m.back;
    }
    s.literal_start = i + m.count;
}

// Adds the copy from `back` before pixel `i` when its first pixel matches.
void try_back(const ColorParse& s, std::size_t i, std::size_t limit, std::size_t back, Match* cands,
              std::size_t& count) {
    if (back == 0 || back > i || s.p[i - back] != s.p[i]) return;
    const std::size_t room = back == 1 ? 1 : std::min(limit - i, max_match);
    const std::size_t length = match_length(s.p, i, i - back, room);
    const std::size_t cost = copy_cost(s, i, back, length);
    if (cost != unreachable) cands[count++] = {length, back, cost};
}

// Every match worth weighing at pixel `i`, none reaching `limit`.
std::size_t gather(ColorParse& s, std::size_t i, std::size_t limit, Match* cands) {
    std::size_t count = 0;
    const std::uint32_t c = s.p[i];
    std::size_t run = 1;
    const std::size_t run_limit = std::min(limit - i, color_max_repeat);
    while (run < run_limit && s.p[i + run] == c)
        ++run;
    if (run >= color_min_repeat) {
        cands[count++] = {run, node_repeat, repeat_cost(run)};
        if (run >= long_enough) return count;
    }

    const std::size_t w = s.width;
    const std::size_t x = column(s, i);
    for (std::size_t rows = 1; rows <= s.plan.row_checks; ++rows) {
        try_back(s, i, limit, rows * w, cands, count);
        if (x > 0) try_back(s, i, limit, rows * w + 1, cands, count);
        if (x + 1 < w) try_back(s, i, limit, rows * w - 1, cands, count);
    }
    if (s.last_back > w + 1 || s.last_back == 2) try_back(s, i, limit, s.last_back, cands, count);

    std::size_t longest = 1;
    for (std::size_t k = 0; k < count; ++k)
        longest = std::max(longest, cands[k].count);
    if (i + 1 < limit && longest < long_enough) {
        std::uint32_t j = s.t.head[hash_pair(s, i)];
        for (unsigned depth = 0; depth < s.plan.chain_depth; ++depth) {
            if (j >= i || i - j > color_window) break;
            const std::size_t back = i - j;
            if (back >= min_copy_back && s.p[j] == c && s.p[j + 1] == s.p[i + 1]) {
                const std::size_t length = match_length(s.p, i, j, std::min(limit - i, max_match));
                if (length > longest) {
                    const std::size_t cost = copy_cost(s, i, back, length);
                    if (cost != unreachable) {
                        cands[count++] = {length, back, cost};
                        longest = length;
                        if (length >= long_enough) break;
                    }
                }
            }
            if (s.t.chain == nullptr) break;
            const std::uint32_t next = s.t.chain[j & s.t.chain_mask];
            if (next >= j) break;
            j = next;
        }
    }
    const std::uint32_t j = s.t.single[hash_one(s, i)];
    if (j < i && s.p[j] == c) {
        const std::size_t cost = single_pixel_code(i - j, x, w).size;
        if (cost != 0 && cost <= 2) cands[count++] = {1, i - j, cost};
    }
    return count;
}

// Bytes saved against literal pixels.
long saving(const Match& m) {
    return long(stored_bytes * m.count) - long(m.cost);
}

Match best_of(const Match* cands, std::size_t count) {
    Match best{0, 0, 0};
    for (std::size_t k = 0; k < count; ++k) {
        const long gain = saving(cands[k]);
        if (gain > saving(best) || (gain == saving(best) && cands[k].cost < best.cost)) {
            best = cands[k];
        }
    }
    return best;
}

void parse_greedy(ColorParse& s) {
    Match cands[max_candidates];
    std::size_t i = 0;
    while (i < s.n) {
        Match best = best_of(cands, gather(s, i, s.n, cands));
        // Breaking a literal run costs the next run's code byte.
        const long needed = s.literal_start < i ? 2 : 1;
        if (saving(best) >= needed && s.plan.lazy && best.count < long_enough && i + 1 < s.n) {
            insert(s, i);
            const Match next = best_of(cands, gather(s, i + 1, s.n, cands));
            if (saving(next) > saving(best) + 1) {
                ++i;
                continue;
            }
            put_match(s, i, best);
            for (std::size_t k = 1; k < best.count; ++k)
                insert(s, i + k);
            i += best.count;
            continue;
        }
        if (saving(best) < needed) {
            insert(s, i);
            ++i;
            continue;
        }
        put_match(s, i, best);
        if (s.plan.insert_all) {
            for (std::size_t k = 0; k < best.count; ++k)
                insert(s, i + k);
        } else {
            insert(s, i);
        }
        i += best.count;
    }
    flush_literals(s, s.n);
}

// Writes the cheapest path through nodes[0..end] of the block that starts at `start`.
void put_path(ColorParse& s, std::size_t start, std::size_t end) {
    ParseNode* nodes = s.t.nodes;
    // Walk back, turning each node's "code that ends here" into "code that starts here".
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
        if (nodes[k].back != node_literal) {
            put_match(s, start + k, {nodes[k].count, nodes[k].back, 0});
        }
    }
}

void relax(ParseNode& node, std::uint32_t cost, std::uint32_t back, std::size_t count,
           std::uint16_t literal) {
    if (cost < node.cost) node = {cost, back, std::uint16_t(count), literal};
}

void parse_optimal(ColorParse& s) {
    Match cands[max_candidates];
    ParseNode* nodes = s.t.nodes;
    std::size_t start = 0;
    while (start < s.n) {
        const std::size_t length = std::min(s.n - start, optimal_block);
        const std::size_t limit = start + length;
        nodes[0] = {0, node_literal, 0, 0};
        for (std::size_t k = 1; k <= length; ++k)
            nodes[k] = {unreachable, node_literal, 0, 0};
        std::size_t k = 0;
        std::size_t next_start = limit;
        for (; k < length; ++k) {
            const std::size_t i = start + k;
            const std::size_t found = gather(s, i, limit, cands);
            insert(s, i);
            const Match best = best_of(cands, found);
            if (best.count >= long_enough) {
                // Nothing better is likely to cross a match this long: close the block here.
                put_path(s, start, k);
                put_match(s, i, best);
                for (std::size_t m = 1; m < best.count; ++m)
                    insert(s, i + m);
                next_start = i + best.count;
                break;
            }
            const ParseNode here = nodes[k];
            const std::uint32_t header = (here.literal == 0 || here.literal == 32) ? 1 : 0;
            relax(nodes[k + 1], here.cost + stored_bytes + header, node_literal, 1,
                  std::uint16_t(std::min<std::size_t>(here.literal + 1, 0xFFFF)));
            for (std::size_t c = 0; c < found; ++c) {
                const Match& m = cands[c];
                if (m.back == node_repeat) {
                    const std::size_t top = std::min(m.count, color_max_repeat_short);
                    for (std::size_t len = color_min_repeat; len <= top; ++len)
                        relax(nodes[k + len], here.cost + 4, node_repeat, len, 0);
                    if (m.count > top)
                        relax(nodes[k + m.count], here.cost + 5, node_repeat, m.count, 0);
                    continue;
                }
                const std::size_t top = std::min(m.count, near_max_count);
                for (std::size_t len = 1; len <= top; ++len) {
                    const std::size_t cost = copy_cost(s, i, m.back, len);
                    if (cost != unreachable)
                        relax(nodes[k + len], here.cost + std::uint32_t(cost),
                              std::uint32_t(m.back), len, 0);
                }
                if (m.count > top) {
                    relax(nodes[k + m.count], here.cost + std::uint32_t(m.cost),
                          std::uint32_t(m.back), m.count, 0);
                }
            }
        }
        if (k == length) put_path(s, start, length);
        start = next_start;
    }
    flush_literals(s, s.n);
}

}  // namespace

void encode_color_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t width,
                        const LevelPlan& plan, const ColorTables& tables, EncodeOutput& out) {
    std::fill_n(tables.head, std::size_t{1} << tables.bits, no_position);
    std::fill_n(tables.single, std::size_t{1} << tables.bits, no_position);
    if (tables.chain != nullptr) std::fill_n(tables.chain, tables.chain_mask + 1, no_position);
    ColorParse s{pixels, count, width, plan, tables, out, 0, 0};
    if (plan.optimal) {
        parse_optimal(s);
    } else {
        parse_greedy(s);
    }
}
