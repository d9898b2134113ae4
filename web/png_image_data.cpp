// A PNG's image data for the WebAssembly module: RGBA rows filtered (Sub for the first row, Up
// for the others, as png.js filters them) and deflated into one zlib stream, in memory that the
// module lends and reuses from image to image. The deflate is made for speed: greedy matches
// found through one hash slot a position, one dynamic Huffman block for each run of symbols,
// a stored block where that would be smaller.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define WEB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t filter_sub = 1;
constexpr std::uint32_t filter_up = 2;

constexpr std::uint32_t window_size = 32768;
// Small images take fewer bits of hash: the table is cleared for each.
constexpr std::uint32_t max_hash_bits = 15;
constexpr std::uint32_t min_match = 4;  // what one hash of four bytes finds
constexpr std::uint32_t max_match = 258;
constexpr std::uint32_t chain_depth = 8;
constexpr std::uint32_t nice_length = 64;  // a match this long is taken as it is
constexpr std::uint32_t block_symbols = 1 << 16;
constexpr std::uint32_t max_skip = 32;       // literals a miss may pass over
constexpr std::uint32_t block_margin = 512;  // more than one step of the matcher adds
constexpr std::uint32_t stored_most = 65535;

constexpr std::uint32_t litlen_codes = 286;
constexpr std::uint32_t dist_codes = 30;
constexpr std::uint32_t codelen_codes = 19;
constexpr std::uint32_t end_of_block = 256;
constexpr std::uint32_t max_code_bits = 15;
constexpr std::uint32_t max_codelen_bits = 7;
constexpr std::uint8_t codelen_order[codelen_codes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr std::uint32_t repeat_previous = 16, repeat_zeros = 17, repeat_zeros_long = 18;

// A symbol of a block: a literal byte (distance 0), or a match's length and distance.
constexpr std::uint32_t symbol(std::uint32_t length_or_byte, std::uint32_t distance) {
    return distance << 9 | length_or_byte;
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t floor_log2(std::uint32_t x) {
    return 31 - static_cast<std::uint32_t>(__builtin_clz(x));
}

// Lengths 3 to 258: code 257 to 285 and its extra bits.
struct Code {
    std::uint32_t code, extra_bits, extra;
};
Code length_code(std::uint32_t length) {
    const std::uint32_t x = length - 3;
    if (length == max_match) return {285, 0, 0};
    if (x < 8) return {257 + x, 0, 0};
    const std::uint32_t n = floor_log2(x);
    return {257 + 4 * (n - 1) + ((x >> (n - 2)) & 3), n - 2, x & ((1u << (n - 2)) - 1)};
}
// Distances 1 to 32768: code 0 to 29 and its extra bits.
Code distance_code(std::uint32_t distance) {
    const std::uint32_t x = distance - 1;
    if (x < 4) return {x, 0, 0};
    const std::uint32_t n = floor_log2(x);
    return {2 * n + ((x >> (n - 1)) & 1), n - 1, x & ((1u << (n - 1)) - 1)};
}

struct Bits {
    std::uint8_t* out;
    std::uint64_t buffer = 0;
    std::uint32_t count = 0;
    void put(std::uint32_t value, std::uint32_t bits) {
        buffer |= static_cast<std::uint64_t>(value) << count;
        count += bits;
        if (count >= 32) {
            const auto low = static_cast<std::uint32_t>(buffer);
            std::memcpy(out, &low, 4);
            out += 4;
            buffer >>= 32;
            count -= 32;
        }
    }
    void flush_to_byte() {
        while (count > 0) {
            *out++ = static_cast<std::uint8_t>(buffer);
            buffer >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
        buffer = 0;
    }
};

// Code lengths of at most `limit` bits for the symbols' counts (a complete code whenever two
// or more symbols occur: a single one is given a second), then their canonical codes,
// bit-reversed for the LSB-first stream.
struct Tree {
    std::uint8_t length[litlen_codes];
    std::uint16_t code[litlen_codes];
};

void build_tree(const std::uint32_t* counts, std::uint32_t n, std::uint32_t limit, Tree& tree) {
    struct Entry {
        std::uint32_t count, symbol;
    };
    Entry e[litlen_codes];
    std::uint32_t used = 0;
    for (std::uint32_t s = 0; s < n; s++) {
        tree.length[s] = 0;
        if (counts[s]) e[used++] = {counts[s], s};
    }
    for (std::uint32_t s = 0; used < 2; s++)  // deflate's readers want two codes at least
        if (!counts[s]) e[used++] = {1, s};
    std::sort(e, e + used, [](const Entry& a, const Entry& b) { return a.count < b.count; });

    // Huffman's lengths in place over the counts, rarest first (Moffat and Katajainen): the
    // counts become parents' indices, then depths, then each leaf's length.
    std::uint32_t a[litlen_codes];
    for (std::uint32_t i = 0; i < used; i++)
        a[i] = e[i].count;
    a[0] += a[1];
    std::uint32_t root = 0, leaf = 2;
    for (std::uint32_t next = 1; next < used - 1; next++) {
        if (leaf >= used || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= used || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    a[used - 2] = 0;
    for (std::int32_t next = static_cast<std::int32_t>(used) - 3; next >= 0; next--)
        a[next] = a[a[next]] + 1;
    std::uint32_t per_length[litlen_codes + 1] = {};
    {
        std::int32_t parent = static_cast<std::int32_t>(used) - 2;
        std::uint32_t avail = 1, depth = 0;
        while (avail > 0) {
            std::uint32_t internal = 0;
            while (parent >= 0 && a[parent] == depth) {
                internal++;
                parent--;
            }
            per_length[depth] += avail - internal;
            avail = 2 * internal;
            depth++;
        }
    }

    // Lengths above the limit: folded into it, then the code made whole again by lengthening
    // the longest shorter codes (as zlib and its kin do).
    for (std::uint32_t l = limit + 1; l <= litlen_codes; l++) {
        per_length[limit] += per_length[l];
        per_length[l] = 0;
    }
    std::uint64_t kraft = 0;
    for (std::uint32_t l = 1; l <= limit; l++)
        kraft += static_cast<std::uint64_t>(per_length[l]) << (limit - l);
    while (kraft > (1ull << limit)) {
        per_length[limit]--;
        for (std::uint32_t l = limit - 1; l > 0; l--) {
            if (per_length[l]) {
                per_length[l]--;
                per_length[l + 1] += 2;
                break;
            }
        }
        kraft--;
    }
    // The rarest symbols take the longest codes.
    std::uint32_t i = 0;
    for (std::uint32_t l = limit; l > 0; l--)
        for (std::uint32_t k = 0; k < per_length[l]; k++)
            tree.length[e[i++].symbol] = static_cast<std::uint8_t>(l);

    std::uint32_t count_of[max_code_bits + 1] = {}, next_code[max_code_bits + 2] = {};
    for (std::uint32_t s = 0; s < n; s++)
        count_of[tree.length[s]]++;
    count_of[0] = 0;
    for (std::uint32_t l = 1; l <= max_code_bits; l++)
        next_code[l + 1] = (next_code[l] + count_of[l]) << 1;
    for (std::uint32_t s = 0; s < n; s++) {
        const std::uint32_t l = tree.length[s];
        if (!l) continue;
        std::uint32_t c = next_code[l]++, reversed = 0;
        for (std::uint32_t b = 0; b < l; b++, c >>= 1)
            reversed = reversed << 1 | (c & 1);
        tree.code[s] = static_cast<std::uint16_t>(reversed);
    }
}

// The code lengths of both trees, run-length coded with codes 16, 17 and 18: each item is a
// code (low 5 bits) and its repeat count's extra bits (above them).
std::uint32_t run_lengths(const std::uint8_t* lengths, std::uint32_t n, std::uint16_t* items,
                          std::uint32_t* counts) {
    std::uint32_t items_made = 0;
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t l = lengths[i];
        std::uint32_t run = 1;
        while (i + run < n && lengths[i + run] == l)
            run++;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                const std::uint32_t r = std::min<std::uint32_t>(run, 138);
                items[items_made++] = static_cast<std::uint16_t>(repeat_zeros_long | (r - 11) << 5);
                counts[repeat_zeros_long]++;
                run -= r;
            }
            if (run >= 3) {
                items[items_made++] = static_cast<std::uint16_t>(repeat_zeros | (run - 3) << 5);
                counts[repeat_zeros]++;
                run = 0;
            }
        } else {
            items[items_made++] = static_cast<std::uint16_t>(l);
            counts[l]++;
            run--;
            while (run >= 3) {
                const std::uint32_t r = std::min<std::uint32_t>(run, 6);
                items[items_made++] = static_cast<std::uint16_t>(repeat_previous | (r - 3) << 5);
                counts[repeat_previous]++;
                run -= r;
            }
        }
        for (; run > 0; run--) {
            items[items_made++] = static_cast<std::uint16_t>(l);
            counts[l]++;
        }
    }
    return items_made;
}

// The extra bits of a length code (257 to 285) and of a distance code (0 to 29).
constexpr std::uint32_t length_code_extra_bits(std::uint32_t code) {
    return code < 265 || code == 285 ? 0 : (code - 261) / 4;
}
constexpr std::uint32_t distance_code_extra_bits(std::uint32_t code) {
    return code < 4 ? 0 : code / 2 - 1;
}

constexpr std::uint32_t repeat_extra_bits(std::uint32_t code) {
    return code == repeat_previous     ? 2
           : code == repeat_zeros      ? 3
           : code == repeat_zeros_long ? 7
                                       : 0;
}

// One block of symbols over input[start, end): dynamic Huffman, or stored where smaller.
void write_block(Bits& bits, const std::uint32_t* symbols, std::uint32_t count,
                 const std::uint8_t* input, std::uint32_t start, std::uint32_t end, bool last) {
    std::uint32_t lit_counts[litlen_codes] = {}, dist_counts[dist_codes] = {};
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t s = symbols[i], distance = s >> 9;
        if (distance == 0) {
            lit_counts[s & 511]++;
        } else {
            lit_counts[length_code(s & 511).code]++;
            dist_counts[distance_code(distance).code]++;
        }
    }
    lit_counts[end_of_block]++;
    Tree lit, dist, codelen;
    build_tree(lit_counts, litlen_codes, max_code_bits, lit);
    build_tree(dist_counts, dist_codes, max_code_bits, dist);
    std::uint32_t lit_used = litlen_codes, dist_used = dist_codes;
    while (lit_used > 257 && !lit.length[lit_used - 1])
        lit_used--;
    while (dist_used > 1 && !dist.length[dist_used - 1])
        dist_used--;
    std::uint8_t lengths[litlen_codes + dist_codes];
    std::memcpy(lengths, lit.length, lit_used);
    std::memcpy(lengths + lit_used, dist.length, dist_used);
    std::uint16_t items[litlen_codes + dist_codes];
    std::uint32_t codelen_counts[codelen_codes] = {};
    const std::uint32_t item_count =
        run_lengths(lengths, lit_used + dist_used, items, codelen_counts);
    build_tree(codelen_counts, codelen_codes, max_codelen_bits, codelen);
    std::uint32_t codelen_used = codelen_codes;
    while (codelen_used > 4 && !codelen.length[codelen_order[codelen_used - 1]])
        codelen_used--;

    // The block's size both ways, in bits.
    std::uint64_t dynamic = 3 + 5 + 5 + 4 + 3 * codelen_used;
    for (std::uint32_t i = 0; i < item_count; i++) {
        const std::uint32_t c = items[i] & 31;
        dynamic += codelen.length[c] + repeat_extra_bits(c);
    }
    for (std::uint32_t s = 0; s < litlen_codes; s++)
        dynamic += static_cast<std::uint64_t>(lit_counts[s]) * lit.length[s];
    for (std::uint32_t s = 257; s < litlen_codes; s++)
        dynamic += static_cast<std::uint64_t>(lit_counts[s]) * length_code_extra_bits(s);
    for (std::uint32_t s = 0; s < dist_codes; s++)
        dynamic += static_cast<std::uint64_t>(dist_counts[s]) *
                   (dist.length[s] + distance_code_extra_bits(s));
    // Stored: each piece 3 bits, up to 7 to the byte, its length twice, then its bytes.
    const std::uint32_t raw = end - start;
    const std::uint64_t stored =
        (8 * static_cast<std::uint64_t>(raw)) + 48 * ((raw + stored_most - 1) / stored_most + 1);
    if (stored < dynamic) {
        for (std::uint32_t at = start;;) {
            const std::uint32_t piece = std::min(stored_most, end - at);
            const bool final_piece = at + piece == end;
            bits.put(last && final_piece ? 1 : 0, 3);  // BFINAL, then BTYPE 00
            bits.flush_to_byte();
            const std::uint8_t header[4] = {
                static_cast<std::uint8_t>(piece), static_cast<std::uint8_t>(piece >> 8),
                static_cast<std::uint8_t>(~piece), static_cast<std::uint8_t>(~piece >> 8)};
            std::memcpy(bits.out, header, 4);
            std::memcpy(bits.out + 4, input + at, piece);
            bits.out += 4 + piece;
            at += piece;
            if (final_piece) return;
        }
    }

    bits.put(last ? 1 : 0, 1);
    bits.put(2, 2);  // BTYPE 10: dynamic Huffman codes
    bits.put(lit_used - 257, 5);
    bits.put(dist_used - 1, 5);
    bits.put(codelen_used - 4, 4);
    for (std::uint32_t i = 0; i < codelen_used; i++)
        bits.put(codelen.length[codelen_order[i]], 3);
    for (std::uint32_t i = 0; i < item_count; i++) {
        const std::uint32_t c = items[i] & 31;
        bits.put(codelen.code[c], codelen.length[c]);
        if (repeat_extra_bits(c)) bits.put(items[i] >> 5, repeat_extra_bits(c));
    }
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t s = symbols[i], distance = s >> 9;
        if (distance == 0) {
            bits.put(lit.code[s], lit.length[s]);
            continue;
        }
        const Code l = length_code(s & 511), d = distance_code(distance);
        bits.put(lit.code[l.code], lit.length[l.code]);
        bits.put(l.extra, l.extra_bits);
        bits.put(dist.code[d.code], dist.length[d.code]);
        bits.put(d.extra, d.extra_bits);
    }
    bits.put(lit.code[end_of_block], lit.length[end_of_block]);
}

std::uint32_t adler32(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint32_t base = 65521, most_before_modulo = 5552;
    std::uint32_t a = 1, b = 0;
    while (n > 0) {
        std::size_t k = std::min<std::size_t>(n, most_before_modulo);
        n -= k;
        for (; k >= 4; k -= 4, p += 4) {
            a += p[0];
            b += a;
            a += p[1];
            b += a;
            a += p[2];
            b += a;
            a += p[3];
            b += a;
        }
        for (; k > 0; k--) {
            a += *p++;
            b += a;
        }
        a %= base;
        b %= base;
    }
    return b << 16 | a;
}

// Matches in the last 32 KiB through a hash of four bytes: the latest position of each hash
// and, for each position, the one before it of the same hash, tried `chain_depth` deep.
struct Match {
    std::uint32_t length = 0, distance = 0;
};
struct Matcher {
    const std::uint8_t* data;
    std::uint32_t size;
    std::uint32_t* head;
    std::uint32_t* prev;
    std::uint32_t shift;

    std::uint32_t hash(std::uint32_t at) const {
        return (load32(data + at) * 2654435761u) >> shift;
    }
    void insert(std::uint32_t at) {
        if (at + min_match > size) return;
        const std::uint32_t h = hash(at);
        prev[at & (window_size - 1)] = head[h];
        head[h] = at;
    }
    std::uint32_t length_at(std::uint32_t at, std::uint32_t candidate, std::uint32_t most) const {
        std::uint32_t length = 0;
        while (length + 8 <= most) {
            const std::uint64_t diff =
                load64(data + at + length) ^ load64(data + candidate + length);
            if (diff) return length + static_cast<std::uint32_t>(__builtin_ctzll(diff)) / 8;
            length += 8;
        }
        while (length < most && data[at + length] == data[candidate + length])
            length++;
        return length;
    }
    Match insert_and_find(std::uint32_t at) {
        Match best;
        if (at + min_match > size) return best;
        const std::uint32_t h = hash(at);
        std::uint32_t candidate = head[h];
        prev[at & (window_size - 1)] = candidate;
        head[h] = at;
        const std::uint32_t most = std::min(max_match, size - at);
        const std::uint32_t word = load32(data + at);
        for (std::uint32_t depth = 0; depth < chain_depth; depth++) {
            // Positions go back: one that does not is a slot written over since.
            if (candidate >= at || at - candidate > window_size) break;
            if (data[candidate + best.length] == data[at + best.length] &&
                load32(data + candidate) == word) {
                const std::uint32_t length = length_at(at, candidate, most);
                if (length > best.length) {
                    best = {length, at - candidate};
                    if (length >= nice_length) break;
                }
            }
            const std::uint32_t before = prev[candidate & (window_size - 1)];
            if (before >= candidate) break;
            candidate = before;
        }
        if (best.length < min_match) best = {};
        return best;
    }
};

// Sizes of an image's work memory and output, computed in 64 bits; 0 where they do not fit.
struct Sizes {
    std::uint64_t row_bytes, filtered, work, bound;
};
Sizes sizes_of(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * channels;
    const std::uint64_t filtered = (row_bytes + 1) * height;
    const std::uint64_t work =
        filtered + 8 + 4 + 4ull * (1u << max_hash_bits) + 4ull * window_size + 4ull * block_symbols;
    // No block is larger than its bytes stored (6 bytes a piece of 65535, one more piece a
    // block); a block holds block_symbols - block_margin bytes or more, but the last; the zlib
    // frame.
    const std::uint64_t bound =
        filtered +
        6 * (filtered / stored_most + 2 * (filtered / (block_symbols - block_margin) + 1)) + 6 + 16;
    return {row_bytes, filtered, work, bound};
}

std::size_t fitting(std::uint64_t n) {
    return n > SIZE_MAX / 2 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

WEB_EXPORT std::size_t web_png_data_work_size(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t channels) {
    return fitting(sizes_of(width, height, channels).work);
}

WEB_EXPORT std::size_t web_png_data_bound(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t channels) {
    return fitting(sizes_of(width, height, channels).bound);
}

// The zlib stream of the image's filtered rows, into `out` (web_png_data_bound bytes), with
// `work` (web_png_data_work_size bytes, 4-byte aligned); its size, 0 for arguments it refuses.
WEB_EXPORT std::size_t web_png_data(const std::uint8_t* rgba, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t channels,
                                    std::uint8_t* work, std::uint8_t* out) {
    if (width == 0 || height == 0 || (channels != 3 && channels != 4)) return 0;
    const Sizes size = sizes_of(width, height, channels);
    if (!fitting(size.work) || !fitting(size.bound)) return 0;
    const auto row_bytes = static_cast<std::size_t>(size.row_bytes);
    const auto total = static_cast<std::size_t>(size.filtered);

    // The rows, filtered: each byte less the one a pixel before (first row) or above.
    std::uint8_t* filtered = work;
    for (std::uint32_t y = 0; y < height; y++) {
        const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* row = filtered + y * (row_bytes + 1);
        row[0] = static_cast<std::uint8_t>(y == 0 ? filter_sub : filter_up);
        std::uint8_t* dst = row + 1;
        if (channels == 4) {
            if (y == 0) {
                for (std::size_t i = 0; i < row_bytes; i++)
                    dst[i] = static_cast<std::uint8_t>(src[i] - (i >= 4 ? src[i - 4] : 0));
            } else {
                const std::uint8_t* above = src - static_cast<std::size_t>(width) * 4;
                for (std::size_t i = 0; i < row_bytes; i++)
                    dst[i] = static_cast<std::uint8_t>(src[i] - above[i]);
            }
        } else {
            const std::uint8_t* above =
                y == 0 ? nullptr : src - static_cast<std::size_t>(width) * 4;
            for (std::uint32_t x = 0; x < width; x++) {
                for (std::uint32_t c = 0; c < 3; c++) {
                    const std::uint8_t before = above ? above[4 * x + c]
                                                : x   ? src[4 * x - 4 + c]
                                                      : 0;
                    dst[3 * x + c] = static_cast<std::uint8_t>(src[4 * x + c] - before);
                }
            }
        }
    }
    std::memset(filtered + total, 0, 8);  // what the eight-byte compares may read past the end

    const std::uint32_t hash_bits = std::clamp<std::uint32_t>(
        floor_log2(static_cast<std::uint32_t>(std::min<std::size_t>(total, 1u << 30))) + 1, 8,
        max_hash_bits);
    auto* head = reinterpret_cast<std::uint32_t*>(work + ((total + 8 + 3) & ~std::size_t{3}));
    std::uint32_t* prev = head + (1u << max_hash_bits);
    std::uint32_t* symbols = prev + window_size;
    std::memset(head, 0, sizeof(std::uint32_t) << hash_bits);
    Matcher m{filtered, static_cast<std::uint32_t>(total), head, prev, 32 - hash_bits};

    Bits bits{out + 2};
    out[0] = 0x78;  // deflate, a 32 KiB window
    out[1] = 0x01;  // the fastest level, and the header's check bits
    const std::uint32_t n = m.size;
    std::uint32_t at = 0, block_start = 0, count = 0, misses = 0;
    Match here = m.insert_and_find(at);
    while (at < n) {
        // A block ends with room for what one step adds (lazy steps add a literal each, and
        // follow each other only while the match grows: 255 at most).
        if (count + block_margin >= block_symbols) {
            write_block(bits, symbols, count, filtered, block_start, at, false);
            block_start = at;
            count = 0;
        }
        if (here.length) {
            // One step lazy: a longer match a byte on is taken instead, after a literal.
            Match next = here.length < nice_length ? m.insert_and_find(at + 1) : Match{};
            if (next.length > here.length) {
                symbols[count++] = symbol(filtered[at++], 0);
                here = next;
                continue;
            }
            symbols[count++] = symbol(here.length, here.distance);
            const std::uint32_t end = at + here.length;
            // Inside a long match (a run, mostly), the positions near its end are enough.
            const std::uint32_t from = here.length < nice_length ? at + 2 : end - min_match;
            for (std::uint32_t p = from; p < end; p++)
                m.insert(p);
            at = end;
            misses = 0;
        } else {
            // Data that does not repeat is passed over faster the longer it goes on.
            const std::uint32_t step = std::min<std::uint32_t>(1 + (misses++ >> 6), max_skip);
            for (std::uint32_t k = 0; k < step && at < n; k++)
                symbols[count++] = symbol(filtered[at++], 0);
        }
        here = m.insert_and_find(at);
    }
    write_block(bits, symbols, count, filtered, block_start, n, true);
    bits.flush_to_byte();
    const std::uint32_t check = adler32(filtered, total);
    const std::uint8_t trailer[4] = {
        static_cast<std::uint8_t>(check >> 24), static_cast<std::uint8_t>(check >> 16),
        static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check)};
    std::memcpy(bits.out, trailer, 4);
    return static_cast<std::size_t>(bits.out + 4 - out);
}
