#include "elg/encode_color.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "elg/encode_color_codes.hpp"
#include "elg/encode_match.hpp"
#include "elg/encode_path.hpp"
#include "elg/encode_progress.hpp"

namespace {

constexpr std::size_t run_kept = 2;    // the positions of a repeat entered at each end
constexpr std::size_t long_copy = 32;  // a copy longer than this is entered at its ends too

constexpr std::size_t stored_bytes = 3;  // a literal or repeated pixel: blue, green, red
constexpr std::size_t max_candidates = 192;
constexpr std::size_t long_enough = 256;  // a match this long is taken without weighing others
constexpr std::size_t max_match = 65536;  // longer matches are cut, and go on in the next code
constexpr std::uint32_t unreachable = unreachable_cost;
constexpr std::size_t lazy_below = 16;   // a match this long is not put off
constexpr std::int64_t lazy_margin = 2;  // what the later match must gain: it often ends worse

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

// A table entry: the position, and above it the colour of the pixel there, so that a probe
// that finds another colour reads nothing more.
std::uint64_t entry(const ColorParse& s, std::size_t i) {
    return i | std::uint64_t{s.p[i]} << 32;
}
constexpr std::uint64_t empty_entry = ~std::uint64_t{0};  // a colour that no pixel has

// A bucket holds the keys of its entries, then their positions, filled in turn from slot 0 on:
// the next slot to fill (the oldest entry's) is kept apart, in a byte a bucket. A key is the
// colour of the pixel at that position and eight bits of the next one's, so that a probe
// compares the keys all at once and reads the pixels only of a likely match.
std::uint32_t bucket_key(const ColorParse& s, std::size_t i) {
    return s.p[i] | ((s.p[i + 1] * 0x85EBCA77u) >> 24) << 24;
}
std::size_t bucket_index(const ColorParse& s, std::size_t i) {
    const std::uint32_t h = s.p[i] * 0x9E3779B1u ^ s.p[i + 1] * 0x85EBCA77u;
    return h >> (32 - s.t.bucket_bits);
}

// The slots whose key is `key`, a bit each.
unsigned bucket_hits(const std::uint32_t* keys, std::uint32_t key) {
#if defined(__GNUC__)
    typedef std::uint32_t lanes __attribute__((vector_size(16)));
    const lanes k = {key, key, key, key};
    lanes v[4];
    std::memcpy(v, keys, sizeof v);
    const lanes m = ((v[0] == k) & lanes{1, 2, 4, 8}) | ((v[1] == k) & lanes{16, 32, 64, 128}) |
                    ((v[2] == k) & lanes{256, 512, 1024, 2048}) |
                    ((v[3] == k) & lanes{4096, 8192, 16384, 32768});
    return m[0] | m[1] | m[2] | m[3];
#else
    unsigned hits = 0;
    for (std::size_t way = 0; way < bucket_ways; ++way)
        hits |= unsigned(keys[way] == key) << way;
    return hits;
#endif
}

// Pixels ahead of the one entered whose table entries are fetched into the cache: far enough for
// the fetch to arrive, near enough that it is still there.
constexpr std::size_t prefetch_ahead = 8;

void insert(ColorParse& s, std::size_t i) {
    const std::uint64_t e = entry(s, i);
    s.t.single[hash_one(s, i)] = e;
    if (i + 1 >= s.n) return;
    if (s.t.buckets != nullptr) {
        if (i + prefetch_ahead + 1 < s.n) {
            const std::size_t ahead = bucket_index(s, i + prefetch_ahead);
            __builtin_prefetch(s.t.buckets + ahead * bucket_words, 1);
            __builtin_prefetch(s.t.buckets + ahead * bucket_words + bucket_ways, 1);
            __builtin_prefetch(s.t.single + hash_one(s, i + prefetch_ahead), 1);
        }
        const std::size_t bucket = bucket_index(s, i);
        std::uint32_t* b = s.t.buckets + bucket * bucket_words;
        const unsigned slot = s.t.bucket_next[bucket];
        b[slot] = bucket_key(s, i);
        b[bucket_ways + slot] = std::uint32_t(i);
        s.t.bucket_next[bucket] = std::uint8_t((slot + 1) % bucket_ways);
        return;
    }
    const std::uint32_t h = hash_pair(s, i);
    if (s.t.chain != nullptr) s.t.chain[i & s.t.chain_mask] = s.t.head[h];
    s.t.head[h] = e;
}

std::size_t column(const ColorParse& s, std::size_t i) {
    return std::uint32_t(i) % std::uint32_t(s.width);
}

// The bytes of one back-reference copying up to 256 pixels from `back`.
std::size_t copy_class(std::size_t back, std::size_t count) {
    if (back < min_copy_back) return unreachable;
    if (back <= near_max_back && count <= near_max_count) return head_bytes(color::back_near);
    return back <= far_max_back        ? head_bytes(color::back_far)
           : back <= farthest_max_back ? head_bytes(color::back_farthest)
                                       : unreachable;
}

// The bytes of the cheapest code for one pixel from `back` before a pixel in column `x`, as
// single_pixel_code gives them, with a division only where a row reference can be the one.
std::size_t single_cost(std::size_t back, std::size_t x, std::size_t width) {
    static_assert(head_bytes(color::single_long) == head_bytes(color::far_pixel));
    if (back >= min_copy_back && back <= single_short_max_back) {
        return head_bytes(color::single_short);
    }
    if (back <= short_rows * width + 1) {
        const CodeBytes row = row_reference(back, x, width);
        if (row.size != 0) return row.size;
    }
    if (back >= single_long_min_back && back <= far_pixel_max_back) {
        return head_bytes(color::single_long);
    }
    if (back <= long_max_rows * width + 1 && row_reference(back, x, width).size != 0) {
        return head_bytes(color::row_long_same);
    }
    if (back < min_copy_back) return unreachable;
    return copy_class(back, 1);
}

// The bytes of copying `count` pixels from `back` before pixel `i` (column `x`), in codes of up
// to 256 as put_copy writes them.
std::size_t copy_cost(const ColorParse& s, std::size_t i, std::size_t x, std::size_t back,
                      std::size_t count) {
    if (count == 1) return single_cost(back, x, s.width);
    const std::size_t full = count / color_max_copy;
    const std::size_t rest = count % color_max_copy;
    std::size_t cost = full * copy_class(back, color_max_copy);
    if (rest == 1) {
        cost += single_cost(back, column(s, i + count - 1), s.width);
    } else if (rest > 1) {
        cost += copy_class(back, rest);
    }
    return cost >= unreachable ? unreachable : cost;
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
        if (!has_room(s.out, c * stored_bytes)) return;
        std::uint8_t* dst = s.out.data + s.out.size;
        const std::uint32_t* src = s.p + s.literal_start;
        for (std::size_t k = 0; k < c; ++k, dst += stored_bytes) {
            dst[0] = std::uint8_t(src[k]);
            dst[1] = std::uint8_t(src[k] >> 8);
            dst[2] = std::uint8_t(src[k] >> 16);
        }
        s.out.size += c * stored_bytes;
        s.literal_start += c;
    }
}

void put_match(ColorParse& s, std::size_t i, const Match& m) {
    if (s.literal_start < i) flush_literals(s, i);
    if (m.back == node_repeat) {
        put_code(s.out, repeat_code(m.count));
        put_colour(s.out, s.p[i]);
    } else {
        put_copy(s, i, m.back, m.count);
        s.last_back = m.back;
    }
    s.literal_start = i + m.count;
}

// Adds the copy from `back` before pixel `i`, whose first pixel matches.
void add_back(const ColorParse& s, std::size_t i, std::size_t x, std::size_t limit,
              std::size_t back, Match* cands, std::size_t& count) {
    const std::size_t room = back == 1 ? 1 : std::min(limit - i, max_match);
    const std::size_t length = match_length(s.p, i, i - back, room);
    const std::size_t cost = copy_cost(s, i, x, back, length);
    if (cost != unreachable) cands[count++] = {length, back, cost};
}

// Adds the copy from `back` before pixel `i` when its first pixel matches: mostly it does not.
void try_back(const ColorParse& s, std::size_t i, std::size_t x, std::size_t limit,
              std::size_t back, Match* cands, std::size_t& count) {
    if (back == 0 || back > i || s.p[i - back] != s.p[i]) return;
    add_back(s, i, x, limit, back, cands, count);
}

// The distance of the first pixel `first` to `last` rows up, in the same column or a pixel left
// or right, that equals pixel `i`, or 0: the rows a one-byte row reference reaches, compared
// without a branch in each row.
std::size_t row_hit(const ColorParse& s, std::size_t i, std::size_t x, std::size_t first,
                    std::size_t last) {
    const std::uint32_t c = s.p[i];
    const std::size_t w = s.width;
    const std::ptrdiff_t left = x > 0 ? -1 : 0;
    const std::ptrdiff_t right = x + 1 < w ? 1 : 0;
    for (std::size_t rows = first; rows <= last && rows * w <= i; ++rows) {
        const std::uint32_t* q = s.p + (i - rows * w);
        const unsigned hits = unsigned(q[0] == c) | unsigned(left != 0 && q[left] == c) << 1 |
                              unsigned(right != 0 && rows < short_rows && q[right] == c) << 2;
        if (hits != 0) {
            return (hits & 1) != 0 ? rows * w : (hits & 2) != 0 ? rows * w + 1 : rows * w - 1;
        }
    }
    return 0;
}

// Every match worth weighing at pixel `i`, none reaching `limit`.
std::size_t gather(ColorParse& s, std::size_t i, std::size_t x, std::size_t limit, Match* cands) {
    std::size_t count = 0;
    const std::uint32_t c = s.p[i];
    const std::size_t run_limit = std::min(limit - i, color_max_repeat);
    const std::size_t run = 1 + match_length(s.p, i + 1, i, run_limit - 1);
    if (run >= color_min_repeat) {
        cands[count++] = {run, node_repeat, repeat_cost(run)};
        if (run >= long_enough) return count;
    }

    const std::size_t w = s.width;
    for (std::size_t rows = 1; rows <= s.plan.row_checks; ++rows) {
        try_back(s, i, x, limit, rows * w, cands, count);
        if (x > 0) try_back(s, i, x, limit, rows * w + 1, cands, count);
        if (x + 1 < w) try_back(s, i, x, limit, rows * w - 1, cands, count);
    }
    if (s.last_back > w + 1 || s.last_back == 2)
        try_back(s, i, x, limit, s.last_back, cands, count);

    std::size_t longest = 1;
    for (std::size_t k = 0; k < count; ++k)
        longest = std::max(longest, cands[k].count);
    if (i + 1 < limit && longest < s.plan.probe_below && s.t.buckets != nullptr) {
        const std::size_t bucket = bucket_index(s, i);
        const std::uint32_t* b = s.t.buckets + bucket * bucket_words;
        const std::uint32_t* at = b + bucket_ways;
        const std::size_t room = std::min(limit - i, max_match);
        // The likely matches newest first, as along a chain, their pixels fetched at once rather
        // than one after another. Past an empty entry or one too far back, every older entry is
        // empty or farther still. Rotated, the newest slot's bit is the top one.
        const unsigned newest = (s.t.bucket_next[bucket] + bucket_ways - 1) % bucket_ways;
        const unsigned hits = bucket_hits(b, bucket_key(s, i));
        const unsigned shift = bucket_ways - 1 - newest;
        unsigned order = ((hits << shift) | (hits >> (bucket_ways - shift))) & 0xFFFF;
        std::uint32_t likely[bucket_ways];
        std::size_t likely_count = 0;
        for (; order != 0; order &= ~(0x8000u >> std::countl_zero(std::uint16_t(order)))) {
            const unsigned top = 15 - unsigned(std::countl_zero(std::uint16_t(order)));
            const std::size_t j = at[(top + bucket_ways - shift) % bucket_ways];
            if (j >= i || i - j > color_window) break;
            __builtin_prefetch(s.p + j + longest);
            likely[likely_count++] = std::uint32_t(j);
        }
        for (std::size_t l = 0; l < likely_count; ++l) {
            const std::size_t j = likely[l];
            const std::size_t back = i - j;
            // As along a chain: only a match longer than the longest so far is worth measuring.
            if (back >= min_copy_back && longest < room && s.p[j + longest] == s.p[i + longest] &&
                s.p[j + 1] == s.p[i + 1]) {
                const std::size_t length = match_length(s.p, i, j, room);
                if (length > longest) {
                    const std::size_t cost = copy_cost(s, i, x, back, length);
                    if (cost != unreachable) {
                        cands[count++] = {length, back, cost};
                        longest = length;
                        if (length >= long_enough) break;
                    }
                }
            }
        }
    } else if (i + 1 < limit && longest < s.plan.probe_below) {
        std::uint64_t e = s.t.head[hash_pair(s, i)];
        for (unsigned depth = 0; depth < s.plan.chain_depth; ++depth) {
            const std::size_t j = std::uint32_t(e);
            if (j >= i || i - j > color_window) break;
            const std::size_t back = i - j;
            const std::size_t room = std::min(limit - i, max_match);
            // Only a match longer than the longest so far is worth measuring.
            if (back >= min_copy_back && std::uint32_t(e >> 32) == c && longest < room &&
                s.p[j + longest] == s.p[i + longest] && s.p[j + 1] == s.p[i + 1]) {
                const std::size_t length = match_length(s.p, i, j, room);
                if (length > longest) {
                    const std::size_t cost = copy_cost(s, i, x, back, length);
                    if (cost != unreachable) {
                        cands[count++] = {length, back, cost};
                        longest = length;
                        if (length >= long_enough) break;
                    }
                }
            }
            if (s.t.chain == nullptr) break;
            const std::uint64_t next = s.t.chain[j & s.t.chain_mask];
            if (std::uint32_t(next) >= j) break;
            e = next;
        }
    }
    const std::uint64_t one = s.t.single[hash_one(s, i)];
    const std::size_t j = std::uint32_t(one);
    if (std::uint32_t(one >> 32) == c && j < i) {
        const std::size_t cost = single_cost(i - j, x, w);
        if (cost <= 2) cands[count++] = {1, i - j, cost};
    }
    if (longest <= 1 && s.plan.single_rows > s.plan.row_checks) {
        bool one_byte = false;
        for (std::size_t k = 0; k < count; ++k)
            one_byte = one_byte || cands[k].cost == 1;
        if (!one_byte) {
            const std::size_t back = row_hit(s, i, x, s.plan.row_checks + 1, s.plan.single_rows);
            if (back != 0) try_back(s, i, x, limit, back, cands, count);
        }
    }
    return count;
}

// Bytes saved against literal pixels.
std::int64_t saving(const Match& m) {
    return std::int64_t(stored_bytes * m.count) - std::int64_t(m.cost);
}

Match best_of(const Match* cands, std::size_t count) {
    Match best{0, 0, 0};
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t gain = saving(cands[k]);
        if (gain > saving(best) || (gain == saving(best) && cands[k].cost < best.cost)) {
            best = cands[k];
        }
    }
    return best;
}

// Moves column `x` on by `count` pixels.
std::size_t advance(const ColorParse& s, std::size_t x, std::size_t count) {
    x += count;
    return x < s.width ? x : std::uint32_t(x) % std::uint32_t(s.width);
}

// Enters pixels `from` to m.count - 1 of the match at `i` into the tables. Inside a long repeat
// every position hashes alike, and the pixels of a long copy are in the tables already, where
// it copies them from: their first and last ones are all that later searches need.
void insert_covered(ColorParse& s, std::size_t i, std::size_t from, const Match& m) {
    std::size_t k = from;
    if ((m.back == node_repeat || m.count > long_copy) && m.count > 2 * run_kept) {
        for (; k < run_kept; ++k)
            insert(s, i + k);
        k = m.count - run_kept;
    }
    for (; k < m.count; ++k)
        insert(s, i + k);
}

// Whether a copy that starts at pixel i + 1 may cover pixel i + count, as it must to beat a
// match of `count` at i: tried on the row above and beside it, the last distance and the head
// of the hash, the places where such a copy is mostly found.
bool worth_waiting(const ColorParse& s, std::size_t i, std::size_t count) {
    const std::size_t next = i + 1;
    const std::size_t end = i + count;
    if (end >= s.n) return false;
    const std::size_t w = s.width;
    const auto covers = [&](std::size_t back) {
        return back >= 1 && back <= next && s.p[next - back] == s.p[next] &&
               s.p[end - back] == s.p[end];
    };
    if (s.p[end] == s.p[next] && s.p[end - 1] == s.p[next]) return true;  // a repeat
    if (covers(w) || covers(w + 1) || covers(w - 1) || covers(s.last_back)) return true;
    if (next + 1 >= s.n) return false;
    std::size_t j = no_position;
    if (s.t.buckets != nullptr) {
        const std::size_t bucket = bucket_index(s, next);
        const unsigned newest = (s.t.bucket_next[bucket] + bucket_ways - 1) % bucket_ways;
        j = s.t.buckets[bucket * bucket_words + bucket_ways + newest];
    } else {
        j = std::uint32_t(s.t.head[hash_pair(s, next)]);
    }
    return j < next && covers(next - j);
}

void parse_greedy(ColorParse& s) {
    Match cands[max_candidates];
    std::size_t i = 0;
    std::size_t x = 0;
    std::size_t gathered = 0;  // candidates already in `cands` for pixel i, or none
    bool have = false;
    while (i < s.n) {
        if (encode_stopped(s.out.progress, i)) return;
        const std::size_t found = have ? gathered : gather(s, i, x, s.n, cands);
        have = false;
        const Match best = best_of(cands, found);
        // A match must save a byte: breaking a literal run costs the next run's code byte, and
        // one that saves nothing is no better than the literal it would replace.
        constexpr std::int64_t needed = 1;
        if (saving(best) < needed) {
            insert(s, i);
            ++i;
            x = advance(s, x, 1);
            continue;
        }
        if (s.plan.lazy && best.count > 1 && best.count < lazy_below && i + 1 < s.n &&
            (!s.plan.lazy_filter || worth_waiting(s, i, best.count))) {
            // Pixel i alone, by its cheapest one-pixel code or as a literal, then the match
            // that starts at i + 1, against the match at i.
            Match one{0, 0, 0};
            for (std::size_t k = 0; k < found; ++k) {
                if (cands[k].back == node_repeat) continue;
                const std::size_t cost = single_cost(cands[k].back, x, s.width);
                if (cost < stored_bytes && (one.count == 0 || cost < one.cost))
                    one = {1, cands[k].back, cost};
            }
            insert(s, i);
            gathered = gather(s, i + 1, advance(s, x, 1), s.n, cands);
            const Match next = best_of(cands, gathered);
            const std::int64_t alone = one.count != 0 ? saving(one) : 1 - needed;
            if (alone + saving(next) > saving(best) + lazy_margin) {
                if (one.count != 0) put_match(s, i, one);
                have = true;
                ++i;
                x = advance(s, x, 1);
                continue;
            }
            put_match(s, i, best);
            insert_covered(s, i, 1, best);
        } else {
            put_match(s, i, best);
            if (s.plan.insert_all) {
                insert_covered(s, i, 0, best);
            } else {
                insert(s, i);
            }
        }
        i += best.count;
        x = advance(s, x, best.count);
    }
    flush_literals(s, s.n);
}

// Level 1: a repeat, the pixel above, one hash probe; the first that saves bytes is taken.
void parse_fast(ColorParse& s) {
    const std::size_t w = s.width;
    std::size_t i = 0;
    std::size_t x = 0;
    while (i < s.n) {
        if (encode_stopped(s.out.progress, i)) return;
        const std::uint32_t c = s.p[i];
        const std::size_t room = s.n - i;
        Match best{0, 0, 0};
        if (room > 1 && s.p[i + 1] == c) {
            const std::size_t run =
                1 + match_length(s.p, i + 1, i, std::min(room, color_max_repeat) - 1);
            best = {run, node_repeat, repeat_cost(run)};
        }
        if (best.count < long_enough && i >= w && s.p[i - w] == c) {
            const std::size_t length = match_length(s.p, i, i - w, std::min(room, max_match));
            const Match above{length, w, copy_cost(s, i, x, w, length)};
            if (saving(above) > saving(best)) best = above;
        }
        if (best.count == 0 && i > w) {
            // Above left and right: one-byte codes where edges run diagonally.
            const std::size_t left = x > 0 && s.p[i - w - 1] == c ? w + 1 : 0;
            const std::size_t right = x + 1 < w && s.p[i - w + 1] == c ? w - 1 : 0;
            const std::size_t again =
                s.last_back <= i && s.p[i - s.last_back] == c ? s.last_back : 0;
            const std::size_t back = left != 0 ? left : right != 0 ? right : again;
            if (back != 0) {
                const std::size_t length =
                    back == 1 ? 1 : match_length(s.p, i, i - back, std::min(room, max_match));
                const Match diagonal{length, back, copy_cost(s, i, x, back, length)};
                if (diagonal.cost != unreachable) best = diagonal;
            }
        }
        if (room > 1) {
            const std::uint32_t h = hash_pair(s, i);
            const std::uint64_t e = s.t.head[h];
            s.t.head[h] = entry(s, i);
            const std::size_t j = std::uint32_t(e);
            if (best.count < 2 && std::uint32_t(e >> 32) == c && j < i && i - j >= min_copy_back &&
                i - j <= color_window && s.p[j + 1] == s.p[i + 1]) {
                const std::size_t length = match_length(s.p, i, j, std::min(room, max_match));
                const Match found{length, i - j, copy_cost(s, i, x, i - j, length)};
                if (saving(found) > saving(best)) best = found;
            }
        }
        {
            const std::uint32_t h1 = hash_one(s, i);
            const std::uint64_t e = s.t.single[h1];
            s.t.single[h1] = entry(s, i);
            const std::size_t one = std::uint32_t(e);
            if (best.count == 0 && std::uint32_t(e >> 32) == c && one < i) {
                const Match found{1, i - one, single_cost(i - one, x, w)};
                if (found.cost <= 2) best = found;
            }
        }
        if (saving(best) < 1) {
            ++i;
            x = x + 1 < w ? x + 1 : 0;
            continue;
        }
        put_match(s, i, best);
        i += best.count;
        x = advance(s, x, best.count);
    }
    flush_literals(s, s.n);
}

// The cheapest path of a block, from its first pixel (byte) at `start`, as codes.
void put_block_path(ColorParse& s, std::size_t start, std::size_t end) {
    put_path(s.t.nodes, end, [&s, start](std::size_t k, std::uint16_t count, std::uint32_t back) {
        put_match(s, start + k, {count, back, 0});
    });
}

// A repeat of `count` pixels from node k: at the longest length of each cost (a short repeat's
// 4 bytes, a long one's 5) or, with `every_length`, at every length it can have.
void relax_repeat(PathNodes& reach, std::size_t k, std::uint32_t cost, std::size_t count,
                  bool every_length) {
    const std::size_t top = std::min(count, color_max_repeat_short);
    for (std::size_t len = every_length ? color_min_repeat : top; len <= top; ++len)
        relax(reach, k + len, cost + 4, node_repeat, len, 0);
    if (count > top) relax(reach, k + count, cost + 5, node_repeat, count, 0);
}

// The colour plane's side of the optimal parse (parse_blocks), with the column of the pixel at
// hand, which the single-pixel and row codes need.
struct ColorBlocks {
    using Code = Match;
    static constexpr std::size_t candidates = max_candidates;
    static constexpr std::size_t stored = stored_bytes;
    static constexpr std::size_t literal_short = color_max_literal_short;
    ColorParse& s;
    std::size_t x;

    bool stopped(std::size_t at) const { return encode_stopped(s.out.progress, at); }
    ParseNode* nodes() const { return s.t.nodes; }
    std::size_t find(std::size_t i, std::size_t limit, Match* cands) {
        return gather(s, i, x, limit, cands);
    }
    void enter(std::size_t i) { insert(s, i); }
    static Match best(const Match* cands, std::size_t found) { return best_of(cands, found); }
    std::size_t take_at() const { return s.plan.take_at; }
    void put_path(std::size_t start, std::size_t end) { put_block_path(s, start, end); }
    void take(std::size_t i, const Match& m) { put_match(s, i, m); }
    void move(std::size_t count) { x = advance(s, x, count); }
    void finish(std::size_t to) { flush_literals(s, to); }

    // Each candidate's copies at the lengths where its cost steps (or, with every_length, at
    // each length), the cheapest copy of each length up to 16, then each match at its whole
    // length.
    void relax_codes(PathNodes& reach, std::size_t k, const ParseNode& here, const Match* cands,
                     std::size_t found) const {
        std::uint32_t short_cost[near_max_count + 1];
        std::uint32_t short_back[near_max_count + 1] = {};
        std::fill_n(short_cost, near_max_count + 1, unreachable);
        for (std::size_t c = 0; c < found && !s.plan.every_length; ++c) {
            // Only the lengths where a code's cost steps: its longest of each cost.
            const Match& m = cands[c];
            if (m.back == node_repeat) {
                relax_repeat(reach, k, here.cost, m.count, false);
                continue;
            }
            const std::size_t one = single_cost(m.back, x, s.width);
            if (one < short_cost[1])
                short_cost[1] = std::uint32_t(one), short_back[1] = std::uint32_t(m.back);
            const std::size_t top = std::min(m.count, near_max_count);
            if (top >= 2) {
                relax(reach, k + top, here.cost + std::uint32_t(copy_class(m.back, top)),
                      std::uint32_t(m.back), top, 0);
            }
            if (m.count > top) {
                relax(reach, k + m.count, here.cost + std::uint32_t(m.cost), std::uint32_t(m.back),
                      m.count, 0);
            }
        }
        for (std::size_t c = 0; c < found && s.plan.every_length; ++c) {
            const Match& m = cands[c];
            if (m.back == node_repeat) {
                relax_repeat(reach, k, here.cost, m.count, true);
                continue;
            }
            const std::size_t one = single_cost(m.back, x, s.width);
            if (one < short_cost[1])
                short_cost[1] = std::uint32_t(one), short_back[1] = std::uint32_t(m.back);
            const std::size_t top = std::min(m.count, near_max_count);
            const std::size_t cost = copy_class(m.back, 2);
            for (std::size_t len = 2; len <= top; ++len) {
                if (cost < short_cost[len]) {
                    short_cost[len] = std::uint32_t(cost);
                    short_back[len] = std::uint32_t(m.back);
                }
            }
            if (m.count > top) {
                relax(reach, k + m.count, here.cost + std::uint32_t(m.cost), std::uint32_t(m.back),
                      m.count, 0);
            }
        }
        for (std::size_t len = 1; len <= near_max_count; ++len) {
            if (short_cost[len] != unreachable)
                relax(reach, k + len, here.cost + short_cost[len], short_back[len], len, 0);
        }
    }
};

// The cheapest path through pixels `from` to `to` of the plane, block after block.
void parse_optimal(ColorParse& s, std::size_t from, std::size_t to) {
    parse_blocks(ColorBlocks{s, column(s, from)}, from, to);
}

}  // namespace

namespace {

void clear_tables(const ColorTables& tables) {
    if (tables.head != nullptr)
        std::fill_n(tables.head, std::size_t{1} << tables.bits, empty_entry);
    std::fill_n(tables.single, std::size_t{1} << tables.bits, empty_entry);
    if (tables.chain != nullptr) std::fill_n(tables.chain, tables.chain_mask + 1, empty_entry);
    if (tables.buckets != nullptr) {
        std::fill_n(tables.buckets, bucket_words << tables.bucket_bits, no_position);
        std::fill_n(tables.bucket_next, std::size_t{1} << tables.bucket_bits, 0);
    }
}

// A part of the optimal parse starts afresh: no last distance, no literal run open.
void parse_part(ColorParse& s, std::size_t from, std::size_t to) {
    s.literal_start = from;
    s.last_back = 0;
    parse_optimal(s, from, to);
}

}  // namespace

void encode_color_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t width,
                        const LevelPlan& plan, const ColorTables& tables, EncodeOutput& out) {
    clear_tables(tables);
    ColorParse s{pixels, count, width, plan, tables, out, 0, 0};
    if (plan.fast) {
        parse_fast(s);
    } else if (plan.optimal) {
        // Part after part, the tables carried on: they hold what encode_color_part's would.
        for (std::size_t from = 0; from < count; from += part_units)
            parse_part(s, from, std::min(count, from + part_units));
    } else {
        parse_greedy(s);
    }
}

void encode_color_part(const std::uint32_t* pixels, std::size_t count, std::uint32_t width,
                       const LevelPlan& plan, const ColorTables& tables, std::size_t part,
                       EncodeOutput& out) {
    if (!plan.optimal) {
        encode_color_plane(pixels, count, width, plan, tables, out);
        return;
    }
    clear_tables(tables);
    ColorParse s{pixels, count, width, plan, tables, out, 0, 0};
    const std::size_t from = part * part_units;
    const std::size_t to = std::min(count, from + part_units);
    // The tables as the whole plane's parse has them at `from`. The hash chain's search stops at
    // a position farther back than the window, or one whose link a later position has taken;
    // the one-pixel table serves only the codes of at most two bytes, which reach at most a
    // long row reference up.
    const std::size_t pair_reach = (tables.chain_mask + 1) + color_window + 1;
    const std::size_t single_reach = std::max(pair_reach, long_max_rows * std::size_t{width} + 2);
    const std::size_t single_from = from > single_reach ? from - single_reach : 0;
    const std::size_t pair_from = from > pair_reach ? from - pair_reach : 0;
    for (std::size_t i = single_from; i < pair_from; ++i)
        s.t.single[hash_one(s, i)] = entry(s, i);
    for (std::size_t i = pair_from; i < from; ++i)
        insert(s, i);
    parse_part(s, from, to);
}
