#include "elg/encode_alpha.hpp"

#include <algorithm>

#include "elg/encode_alpha_codes.hpp"
#include "elg/encode_match.hpp"
#include "elg/encode_path.hpp"
#include "elg/encode_progress.hpp"

namespace {

constexpr std::size_t run_kept = 3;    // the positions of a repeat entered at each end
constexpr std::size_t long_copy = 32;  // a copy longer than this is entered at its ends too

constexpr std::size_t max_candidates = 160;
constexpr std::size_t long_enough = 256;  // a match this long is taken without weighing others
constexpr std::uint32_t unreachable = unreachable_cost;
constexpr std::int64_t lazy_margin = 2;
// The lengths the optimal parse weighs one by one: 1 to the longest short repeat.
constexpr std::size_t short_span = alpha_max_repeat_short + 1;

struct Match {
    std::size_t count;
    std::size_t distance;  // node_repeat for a repeat
    std::size_t cost;
};

struct AlphaParse {
    const std::uint8_t* a;
    std::size_t n;
    std::size_t width;
    LevelPlan plan;
    AlphaTables t;
    EncodeOutput& out;
    std::size_t literal_start;
    std::size_t last_distance;
};

std::uint32_t hash3(const AlphaParse& s, std::size_t i) {
    const std::uint32_t v = s.a[i] | (s.a[i + 1] << 8) | (s.a[i + 2] << 16);
    return (v * 0x9E3779B1u) >> (32 - s.t.bits);
}
std::uint32_t hash2(const AlphaParse& s, std::size_t i) {
    const std::uint32_t v = s.a[i] | (s.a[i + 1] << 8);
    return (v * 0x9E3779B1u) >> (32 - s.t.bits);
}

// Bytes ahead of the one entered whose table entries are fetched into the cache: the tables of
// a large image are larger than the nearest caches.
constexpr std::size_t prefetch_ahead = 16;

void insert(AlphaParse& s, std::size_t i) {
    if (i + prefetch_ahead + 2 < s.n) {
        __builtin_prefetch(s.t.head + hash3(s, i + prefetch_ahead), 1);
        __builtin_prefetch(s.t.pairs + hash2(s, i + prefetch_ahead), 1);
    }
    s.t.last[s.a[i]] = std::uint32_t(i);
    if (i + 1 < s.n) s.t.pairs[hash2(s, i)] = std::uint32_t(i);
    if (i + 2 >= s.n) return;
    const std::uint32_t h = hash3(s, i);
    s.t.chain[i & s.t.chain_mask] = s.t.head[h];
    s.t.head[h] = std::uint32_t(i);
}

void flush_literals(AlphaParse& s, std::size_t end) {
    while (s.literal_start < end) {
        const std::size_t c = std::min(end - s.literal_start, alpha_max_literal);
        put_code(s.out, alpha_literal_code(c));
        if (has_room(s.out, c)) {
            std::copy_n(s.a + s.literal_start, c, s.out.data + s.out.size);
            s.out.size += c;
        }
        s.literal_start += c;
    }
}

void put_match(AlphaParse& s, std::size_t i, const Match& m) {
    flush_literals(s, i);
    if (m.distance == node_repeat) {
        put_code(s.out, alpha_repeat_code(m.count, s.a[i]));
    } else {
        put_code(s.out, alpha_copy_code(m.distance, m.count));
        s.last_distance = m.distance;
    }
    s.literal_start = i + m.count;
}

// Adds the copy from `distance` back when a code can say it.
void try_distance(const AlphaParse& s, std::size_t i, std::size_t limit, std::size_t distance,
                  Match* cands, std::size_t& count) {
    if (distance == 0 || distance > i || distance > alpha_window) return;
    if (s.a[i - distance] != s.a[i]) return;
    const std::size_t room = std::min(limit - i, alpha_max_copy(distance));
    std::size_t length = match_length(s.a, i, i - distance, room);
    std::size_t cost = alpha_copy_code(distance, length).size;
    while (cost == 0 && length > 1)
        cost = alpha_copy_code(distance, --length).size;
    if (cost != 0) cands[count++] = {length, distance, cost};
}

std::size_t gather(AlphaParse& s, std::size_t i, std::size_t limit, Match* cands) {
    std::size_t count = 0;
    const std::uint8_t v = s.a[i];
    const std::size_t run_limit = std::min(limit - i, alpha_max_repeat);
    const std::size_t run = 1 + match_length(s.a, i + 1, i, run_limit - 1);
    if (run >= alpha_min_repeat) {
        cands[count++] = {run, node_repeat, run <= alpha_max_repeat_short ? 2u : 3u};
        if (run >= long_enough) return count;
    }
    // One byte and two bytes from close by, in a single code byte.
    const std::uint32_t one = s.t.last[v];
    if (one < i) try_distance(s, i, limit, i - one, cands, count);
    if (i + 1 < limit) {
        const std::uint32_t two = s.t.pairs[hash2(s, i)];
        if (two + 1 < i) try_distance(s, i, limit, i - two, cands, count);
    }
    try_distance(s, i, limit, s.width, cands, count);
    if (s.last_distance != s.width) try_distance(s, i, limit, s.last_distance, cands, count);

    std::size_t longest = 2;
    for (std::size_t k = 0; k < count; ++k)
        longest = std::max(longest, cands[k].count);
    if (i + 2 < limit && longest < long_enough) {
        std::uint32_t j = s.t.head[hash3(s, i)];
        for (unsigned depth = 0; depth < s.plan.alpha_depth; ++depth) {
            if (j >= i || i - j > alpha_window) break;
            const std::size_t distance = i - j;
            if (s.a[j] == v && s.a[j + 1] == s.a[i + 1] && s.a[j + 2] == s.a[i + 2]) {
                const std::size_t room = std::min(limit - i, alpha_max_copy(distance));
                const std::size_t length = match_length(s.a, i, j, room);
                if (length > longest) {
                    const std::size_t cost = alpha_copy_code(distance, length).size;
                    if (cost != 0) {
                        cands[count++] = {length, distance, cost};
                        longest = length;
                    }
                }
            }
            const std::uint32_t next = s.t.chain[j & s.t.chain_mask];
            if (next >= j) break;
            j = next;
        }
    }
    return count;
}

// The bytes of alpha_copy_code(distance, count), as arithmetic; `unreachable` for none.
std::uint32_t copy_cost(std::size_t distance, std::size_t count) {
    constexpr auto bytes = [](const CodeForm& f) { return std::uint32_t(head_bytes(f)); };
    static_assert(bytes(alpha::far_three) == bytes(alpha::far_four));
    if (count == 1)
        return distance <= alpha_short_max_distance ? bytes(alpha::short_one) : unreachable;
    if (distance < alpha_near_min_distance || distance > alpha_far_max_distance) return unreachable;
    if (count == 2) {
        if (distance <= alpha_short_max_distance) return bytes(alpha::short_two);
        return distance <= alpha_near_max_distance ? bytes(alpha::back_near) : unreachable;
    }
    if (distance < alpha_far_min_distance) {
        return count <= alpha_near_max_count ? bytes(alpha::back_near) : unreachable;
    }
    if (count <= max_count(alpha::far_four)) return bytes(alpha::far_three);  // or far_four
    if (count <= alpha_near_max_count && distance <= alpha_near_max_distance) {
        return bytes(alpha::back_near);
    }
    return count <= alpha_far_max_count ? bytes(alpha::far_counted) : unreachable;
}

std::int64_t saving(const Match& m) {
    return std::int64_t(m.count) - std::int64_t(m.cost);
}

Match best_of(const Match* cands, std::size_t count) {
    Match best{0, 0, 0};
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t gain = saving(cands[k]);
        if (best.count == 0 || gain > saving(best) ||
            (gain == saving(best) && cands[k].cost < best.cost)) {
            best = cands[k];
        }
    }
    return best;
}

// Enters bytes `from` to m.count - 1 of the match at `i` into the tables. Inside a long repeat
// every position hashes alike, and the bytes of a long copy are in the tables already, where it
// copies them from: their first and last ones are all that later searches need.
void insert_covered(AlphaParse& s, std::size_t i, std::size_t from, const Match& m) {
    std::size_t k = from;
    if ((m.distance == node_repeat || m.count > long_copy) && m.count > 2 * run_kept) {
        for (; k < run_kept; ++k)
            insert(s, i + k);
        k = m.count - run_kept;
    }
    for (; k < m.count; ++k)
        insert(s, i + k);
}

void parse_greedy(AlphaParse& s) {
    Match cands[max_candidates];
    std::size_t i = 0;
    while (i < s.n) {
        if (encode_stopped(s.out.progress, i)) return;
        const std::size_t found = gather(s, i, s.n, cands);
        const Match best = best_of(cands, found);
        // A byte in a literal run costs one; a code after the run costs the next run's code.
        const std::int64_t needed = s.literal_start < i ? 1 : 0;
        if (best.count == 0 || saving(best) < needed) {
            insert(s, i);
            ++i;
            continue;
        }
        if (s.plan.lazy && best.count > 1 && best.count < long_enough && i + 1 < s.n) {
            // Byte i alone, by a one-byte code or as a literal, then the match at i + 1.
            Match one{0, 0, 0};
            for (std::size_t k = 0; k < found && one.count == 0; ++k) {
                if (cands[k].distance != node_repeat && copy_cost(cands[k].distance, 1) == 1)
                    one = {1, cands[k].distance, 1};
            }
            insert(s, i);
            const Match next = best_of(cands, gather(s, i + 1, s.n, cands));
            const std::int64_t alone = one.count != 0 ? 0 : -needed;
            if (next.count != 0 && alone + saving(next) > saving(best) + lazy_margin) {
                if (one.count != 0) put_match(s, i, one);
                ++i;
                continue;
            }
            put_match(s, i, best);
            insert_covered(s, i, 1, best);
            i += best.count;
            continue;
        }
        put_match(s, i, best);
        if (s.plan.insert_all) {
            insert_covered(s, i, 0, best);
        } else {
            insert(s, i);
        }
        i += best.count;
    }
    flush_literals(s, s.n);
}

// Level 1: a repeat, the byte above, one hash probe, the last byte of the same value.
void parse_fast(AlphaParse& s) {
    const std::size_t w = s.width;
    std::size_t i = 0;
    while (i < s.n) {
        if (encode_stopped(s.out.progress, i)) return;
        const std::uint8_t v = s.a[i];
        const std::size_t room = s.n - i;
        Match best{0, 0, 0};
        if (room > 2 && s.a[i + 1] == v && s.a[i + 2] == v) {
            const std::size_t run =
                1 + match_length(s.a, i + 1, i, std::min(room, alpha_max_repeat) - 1);
            best = {run, node_repeat, run <= alpha_max_repeat_short ? 2u : 3u};
        }
        Match cands[2];
        std::size_t found = 0;
        if (best.count < long_enough) try_distance(s, i, s.n, w, cands, found);
        if (room > 2) {
            const std::uint32_t h = hash3(s, i);
            const std::uint32_t j = s.t.head[h];
            s.t.head[h] = std::uint32_t(i);
            if (best.count < 3 && found == 0 && j < i) try_distance(s, i, s.n, i - j, cands, found);
        }
        const std::uint32_t one = s.t.last[v];
        s.t.last[v] = std::uint32_t(i);
        if (best.count == 0 && found == 0 && one < i)
            try_distance(s, i, s.n, i - one, cands, found);
        for (std::size_t k = 0; k < found; ++k)
            if (best.count == 0 || saving(cands[k]) > saving(best)) best = cands[k];
        const std::int64_t needed = s.literal_start < i ? 1 : 0;
        if (best.count == 0 || saving(best) < needed) {
            ++i;
            continue;
        }
        put_match(s, i, best);
        i += best.count;
    }
    flush_literals(s, s.n);
}

// The cheapest path of a block, from its first pixel (byte) at `start`, as codes.
void put_block_path(AlphaParse& s, std::size_t start, std::size_t end) {
    put_path(s.t.nodes, end, [&s, start](std::size_t k, std::uint16_t count, std::uint32_t back) {
        put_match(s, start + k, {count, back, 0});
    });
}

// The alpha plane's side of the optimal parse (parse_blocks).
struct AlphaBlocks {
    using Code = Match;
    static constexpr std::size_t candidates = max_candidates;
    static constexpr std::size_t stored = 1;  // a literal byte
    static constexpr std::size_t literal_short = alpha_max_literal_short;
    AlphaParse& s;

    bool stopped(std::size_t at) const { return encode_stopped(s.out.progress, at); }
    ParseNode* nodes() const { return s.t.nodes; }
    std::size_t find(std::size_t i, std::size_t limit, Match* cands) {
        return gather(s, i, limit, cands);
    }
    void enter(std::size_t i) { insert(s, i); }
    static Match best(const Match* cands, std::size_t found) { return best_of(cands, found); }
    std::size_t take_at() const { return s.plan.take_at; }
    void put_path(std::size_t start, std::size_t end) { put_block_path(s, start, end); }
    void take(std::size_t i, const Match& m) { put_match(s, i, m); }
    static void move(std::size_t) {}
    void finish(std::size_t to) { flush_literals(s, to); }

    // The cheapest code of each length up to 34 over every candidate, then each longer match
    // at its whole length.
    void relax_codes(PathNodes& reach, std::size_t k, const ParseNode& here, const Match* cands,
                     std::size_t found) const {
        std::uint32_t short_cost[short_span];
        std::uint32_t short_kind[short_span] = {};
        std::fill_n(short_cost, short_span, unreachable);
        const auto offer = [&](std::size_t len, std::uint32_t cost, std::uint32_t kind) {
            if (cost < short_cost[len]) short_cost[len] = cost, short_kind[len] = kind;
        };
        for (std::size_t c = 0; c < found && !s.plan.every_length; ++c) {
            // Only the lengths where a code's cost steps: its longest of each cost.
            const Match& m = cands[c];
            if (m.distance == node_repeat) {
                const std::size_t top = std::min(m.count, alpha_max_repeat_short);
                relax(reach, k + top, here.cost + 2, node_repeat, top, 0);
                if (m.count > top)
                    relax(reach, k + m.count, here.cost + 3, node_repeat, m.count, 0);
                continue;
            }
            const std::uint32_t d = std::uint32_t(m.distance);
            std::uint32_t last = unreachable;
            const std::size_t top = std::min(m.count, short_span - 1);
            for (std::size_t len = top; len >= 1; --len) {
                const std::uint32_t cost = copy_cost(m.distance, len);
                if (cost < last) {
                    relax(reach, k + len, here.cost + cost, d, len, 0);
                    last = cost;
                }
            }
            if (m.count > top) {
                relax(reach, k + m.count, here.cost + std::uint32_t(m.cost), d, m.count, 0);
            }
        }
        for (std::size_t c = 0; c < found && s.plan.every_length; ++c) {
            const Match& m = cands[c];
            const std::size_t top = std::min(m.count, short_span - 1);
            if (m.distance == node_repeat) {
                for (std::size_t len = alpha_min_repeat; len <= top; ++len)
                    offer(len, 2, node_repeat);
                if (m.count > top)
                    relax(reach, k + m.count, here.cost + 3, node_repeat, m.count, 0);
                continue;
            }
            const std::uint32_t d = std::uint32_t(m.distance);
            for (std::size_t len = 1; len <= top; ++len)
                offer(len, copy_cost(m.distance, len), d);
            if (m.count > top) {
                relax(reach, k + m.count, here.cost + std::uint32_t(m.cost), d, m.count, 0);
            }
        }
        for (std::size_t len = 1; len < short_span; ++len) {
            if (short_cost[len] != unreachable)
                relax(reach, k + len, here.cost + short_cost[len], short_kind[len], len, 0);
        }
    }
};

// The cheapest path through bytes `from` to `to` of the plane, block after block.
void parse_optimal(AlphaParse& s, std::size_t from, std::size_t to) {
    parse_blocks(AlphaBlocks{s}, from, to);
}

}  // namespace

namespace {

void clear_tables(const AlphaTables& tables, const LevelPlan& plan) {
    std::fill_n(tables.head, std::size_t{1} << tables.bits, no_position);
    std::fill_n(tables.last, 256, no_position);
    if (!plan.fast) {  // level 1 reads neither the chain nor the pairs
        std::fill_n(tables.chain, tables.chain_mask + 1, no_position);
        std::fill_n(tables.pairs, std::size_t{1} << tables.bits, no_position);
    }
}

// A part of the optimal parse starts afresh: no last distance, no literal run open.
void parse_part(AlphaParse& s, std::size_t from, std::size_t to) {
    s.literal_start = from;
    s.last_distance = 0;
    parse_optimal(s, from, to);
}

}  // namespace

void encode_alpha_plane(const std::uint8_t* alpha, std::size_t count, std::uint32_t width,
                        const LevelPlan& plan, const AlphaTables& tables, EncodeOutput& out) {
    clear_tables(tables, plan);
    AlphaParse s{alpha, count, width, plan, tables, out, 0, 0};
    if (plan.fast) {
        parse_fast(s);
    } else if (plan.optimal) {
        // Part after part, the tables carried on: they hold what encode_alpha_part's would.
        for (std::size_t from = 0; from < count; from += part_units)
            parse_part(s, from, std::min(count, from + part_units));
    } else {
        parse_greedy(s);
    }
}

void encode_alpha_part(const std::uint8_t* alpha, std::size_t count, std::uint32_t width,
                       const LevelPlan& plan, const AlphaTables& tables, std::size_t part,
                       EncodeOutput& out) {
    if (!plan.optimal) {
        encode_alpha_plane(alpha, count, width, plan, tables, out);
        return;
    }
    clear_tables(tables, plan);
    AlphaParse s{alpha, count, width, plan, tables, out, 0, 0};
    const std::size_t from = part * part_units;
    const std::size_t to = std::min(count, from + part_units);
    // The tables as the whole plane's parse has them at `from`: every search stops at a position
    // farther back than the window, or one whose chain link a later position has taken.
    const std::size_t reach = (tables.chain_mask + 1) + alpha_window + 1;
    for (std::size_t i = from > reach ? from - reach : 0; i < from; ++i)
        insert(s, i);
    parse_part(s, from, to);
}
