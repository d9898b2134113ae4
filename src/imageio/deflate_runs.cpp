#include "imageio/deflate_runs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t block_symbols =
    32768;  // measured against 8K to 64K on game art and photographs
constexpr std::size_t largest_stored = 65535;
constexpr std::size_t shortest_run = 3, longest_run = 258;
constexpr int literal_codes = 286;  // 0-255 literals, 256 the block's end, 257-285 lengths
constexpr int end_of_block = 256;
constexpr int distance_codes = 2;  // only distance 1 is used; two codes make the tree complete
constexpr int length_codes = 19;   // the alphabet of the code lengths
constexpr int longest_code = 15, longest_length_code = 7;
constexpr std::uint32_t adler_base = 65521;
constexpr std::size_t adler_run = 5552;  // bytes whose sums cannot overflow 32 bits

// The order in which the code lengths' own code lengths are sent.
constexpr std::array<std::uint8_t, length_codes> length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length symbol (257 to 285) of a match of 3 to 258 bytes, its extra bits and their value.
struct LengthCode {
    std::uint16_t symbol;
    std::uint8_t extra_bits;
    std::uint8_t extra;
};

// The extra bits of each length symbol from 257 on.
constexpr std::uint8_t length_extra_bits[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

constexpr std::array<LengthCode, longest_run + 1> make_length_codes() {
    constexpr std::uint16_t base[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    const auto& bits = length_extra_bits;
    std::array<LengthCode, longest_run + 1> codes{};
    for (std::size_t code = 0; code < 29; ++code) {
        const std::size_t last = code == 28 ? longest_run : std::size_t(base[code + 1] - 1);
        for (std::size_t length = base[code]; length <= last; ++length)
            codes[length] = {std::uint16_t(257 + code), bits[code],
                             std::uint8_t(length - base[code])};
    }
    // 258 has a code of its own, though 227 plus 31 would also reach it.
    codes[longest_run] = {285, 0, 0};
    return codes;
}
constexpr std::array<LengthCode, longest_run + 1> length_table = make_length_codes();

// Bits go out from the lowest up, as deflate packs them.
struct BitWriter {
    std::uint8_t* out;
    std::size_t at = 0;
    std::uint64_t pending = 0;
    int count = 0;

    void put(std::uint32_t value, int bits) {
        pending |= std::uint64_t{value} << count;
        count += bits;
        if (count >= 32) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out + at, &pending, 4);
                at += 4;
            } else {
                for (int i = 0; i < 4; ++i)
                    out[at++] = std::uint8_t(pending >> (8 * i));
            }
            pending >>= 32;
            count -= 32;
        }
    }
    void align() {  // to the next byte, with zero bits
        while (count > 0) {
            out[at++] = std::uint8_t(pending);
            pending >>= 8;
            count = std::max(0, count - 8);
        }
        pending = 0;
    }
    std::size_t bytes_after(std::uint64_t bits) const {
        return at + std::size_t((std::uint64_t(count) + bits + 7) / 8);
    }
};

// A Huffman code: each symbol's length, and its code with the bits reversed (deflate sends a
// code's top bit first into a stream packed from the lowest bit).
template <int symbols>
struct Code {
    std::uint8_t length[symbols];
    std::uint16_t reversed[symbols];
};

// The code lengths of an optimal prefix code of `counts`, none longer than `limit`: where the
// optimal code is deeper, the counts are halved (kept above zero) until it is not. At least two
// symbols get a length, so that the code is complete.
template <int symbols>
void make_code(const std::uint32_t (&counts)[symbols], int limit, Code<symbols>& code) {
    std::uint32_t weight[symbols];
    std::copy(std::begin(counts), std::end(counts), weight);
    int used = 0;
    for (int s = 0; s < symbols; ++s)
        used += weight[s] != 0;
    for (int s = 0; used < 2; ++s)
        if (weight[s] == 0) weight[s] = 1, ++used;
    for (;;) {
        // Leaves by weight (then symbol), merged two at a time from two queues: the leaves and
        // the inner nodes, each made in order of weight.
        int leaf[symbols];
        int leaves = 0;
        for (int s = 0; s < symbols; ++s)
            if (weight[s] != 0) leaf[leaves++] = s;
        std::sort(leaf, leaf + leaves, [&](int a, int b) {
            return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
        });
        std::uint64_t node_weight[2 * symbols];
        int parent[2 * symbols];
        for (int i = 0; i < leaves; ++i)
            node_weight[i] = weight[leaf[i]];
        int next_leaf = 0, next_inner = leaves, made = leaves;
        const auto take = [&]() {
            if (next_leaf < leaves &&
                (next_inner == made || node_weight[next_leaf] <= node_weight[next_inner])) {
                return next_leaf++;
            }
            return next_inner++;
        };
        while (made < 2 * leaves - 1) {
            const int a = take(), b = take();
            node_weight[made] = node_weight[a] + node_weight[b];
            parent[a] = parent[b] = made;
            ++made;
        }
        int depth[2 * symbols];
        depth[made - 1] = 0;
        int deepest = 0;
        for (int i = made - 2; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) {
            std::fill(std::begin(code.length), std::end(code.length), std::uint8_t{0});
            for (int i = 0; i < leaves; ++i)
                code.length[leaf[i]] = std::uint8_t(depth[i]);
            break;
        }
        for (std::uint32_t& w : weight)
            if (w != 0) w = (w >> 1) | 1;
    }
    // Canonical codes from the lengths.
    int of_length[longest_code + 1] = {};
    for (int s = 0; s < symbols; ++s)
        ++of_length[code.length[s]];
    of_length[0] = 0;
    std::uint32_t next[longest_code + 2] = {};
    for (int bits = 1; bits <= longest_code; ++bits)
        next[bits + 1] = (next[bits] + std::uint32_t(of_length[bits])) << 1;
    for (int s = 0; s < symbols; ++s) {
        const int bits = code.length[s];
        if (bits == 0) continue;
        std::uint32_t c = next[bits]++, r = 0;
        for (int i = 0; i < bits; ++i, c >>= 1)
            r = (r << 1) | (c & 1);
        code.reversed[s] = std::uint16_t(r);
    }
}

// The code lengths of both trees, run-length coded with the alphabet of 19: 0-15 a length,
// 16 the last length again 3-6 times, 17 zeros 3-10 times, 18 zeros 11-138 times.
struct LengthSymbol {
    std::uint8_t symbol, extra;
};

int run_length_code(const std::uint8_t* lengths, int n, LengthSymbol* out) {
    int made = 0;
    for (int i = 0; i < n;) {
        const std::uint8_t length = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            for (; run >= 11; run -= std::min(run, 138))
                out[made++] = {18, std::uint8_t(std::min(run, 138) - 11)};
            if (run >= 3) {
                out[made++] = {17, std::uint8_t(run - 3)};
                run = 0;
            }
        } else {
            out[made++] = {length, 0};
            --run;
            for (; run >= 3; run -= std::min(run, 6))
                out[made++] = {16, std::uint8_t(std::min(run, 6) - 3)};
        }
        for (; run > 0; --run)
            out[made++] = {length, 0};
    }
    return made;
}

constexpr int repeat_extra_bits(int symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// One block's symbols: a literal byte as itself, a run of n bytes as 256 + n.
constexpr std::size_t block_symbol_values = end_of_block + longest_run + 1;
struct Block {
    std::uint16_t symbol[block_symbols];
    std::size_t symbols;
    std::uint32_t literal_count[literal_codes];
};

// Stored blocks of `size` bytes from `in`, the last one final where `final` says so.
void put_stored(BitWriter& bits, const std::uint8_t* in, std::size_t size, bool final) {
    do {
        const std::size_t piece = std::min(size, largest_stored);
        size -= piece;
        bits.put(final && size == 0 ? 1 : 0, 3);  // BFINAL, then BTYPE 00
        bits.align();
        const std::uint8_t header[4] = {std::uint8_t(piece), std::uint8_t(piece >> 8),
                                        std::uint8_t(~piece), std::uint8_t(~piece >> 8)};
        std::memcpy(bits.out + bits.at, header, 4);
        if (piece != 0) std::memcpy(bits.out + bits.at + 4, in, piece);  // `in` may be null
        bits.at += 4 + piece;
        in += piece;
    } while (size != 0);
}

std::size_t stored_bytes(std::size_t size) {
    return (size / largest_stored + 1) * 5 + size;
}

// Writes one block of the bytes `in` to `in + size` whose symbols `block` holds, as a dynamic
// Huffman block or stored, whichever is smaller; gives false where the room is too small.
bool put_block(BitWriter& bits, const Block& block, const std::uint8_t* in, std::size_t size,
               bool final, std::size_t room) {
    std::uint32_t literal_count[literal_codes];
    std::copy(std::begin(block.literal_count), std::end(block.literal_count), literal_count);
    literal_count[end_of_block] = 1;
    Code<literal_codes> literals;
    make_code(literal_count, longest_code, literals);
    int literal_used = literal_codes;
    while (literals.length[literal_used - 1] == 0)
        --literal_used;
    // Two distance codes of one bit each: distance 1 (code 0), and code 1, never used.
    std::uint8_t lengths[literal_codes + distance_codes];
    std::copy(literals.length, literals.length + literal_used, lengths);
    lengths[literal_used] = lengths[literal_used + 1] = 1;
    LengthSymbol sent[literal_codes + distance_codes];
    const int sent_count = run_length_code(lengths, literal_used + distance_codes, sent);
    std::uint32_t length_count[length_codes] = {};
    for (int i = 0; i < sent_count; ++i)
        ++length_count[sent[i].symbol];
    Code<length_codes> length_code;
    make_code(length_count, longest_length_code, length_code);
    int order_used = length_codes;
    while (order_used > 4 && length_code.length[length_order[order_used - 1]] == 0)
        --order_used;

    std::uint64_t cost = 3 + 5 + 5 + 4 + 3 * std::uint64_t(order_used);
    for (int s = 0; s < length_codes; ++s)
        cost += std::uint64_t{length_count[s]} * (length_code.length[s] + repeat_extra_bits(s));
    for (int s = 0; s < literal_codes; ++s) {
        if (literal_count[s] == 0) continue;
        // A length's extra bits and its distance's one bit.
        const int extra = s > end_of_block ? length_extra_bits[s - end_of_block - 1] + 1 : 0;
        cost += std::uint64_t{literal_count[s]} * (literals.length[s] + extra);
    }
    if (bits.bytes_after(cost) > stored_bytes(size) + bits.at + 1) {
        if (bits.at + stored_bytes(size) + 8 > room) return false;
        put_stored(bits, in, size, final);
        return true;
    }
    if (bits.bytes_after(cost) + 8 > room) return false;
    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2);  // dynamic Huffman codes
    bits.put(std::uint32_t(literal_used - 257), 5);
    bits.put(distance_codes - 1, 5);
    bits.put(std::uint32_t(order_used - 4), 4);
    for (int i = 0; i < order_used; ++i)
        bits.put(length_code.length[length_order[i]], 3);
    for (int i = 0; i < sent_count; ++i) {
        const int s = sent[i].symbol;
        bits.put(length_code.reversed[s], length_code.length[s]);
        if (const int extra = repeat_extra_bits(s)) bits.put(sent[i].extra, extra);
    }
    // Each symbol's bits in one put: a literal's code, or a run's length code, its extra bits
    // and distance 1's one bit (0), 21 bits at most.
    std::uint32_t code_of[block_symbol_values];
    std::uint8_t bits_of[block_symbol_values];
    for (int s = 0; s < end_of_block; ++s)
        code_of[s] = literals.reversed[s], bits_of[s] = literals.length[s];
    for (std::size_t run = shortest_run; run <= longest_run; ++run) {
        const LengthCode& l = length_table[run];
        const int length = literals.length[l.symbol];
        code_of[end_of_block + run] = literals.reversed[l.symbol] | std::uint32_t{l.extra}
                                                                        << length;
        bits_of[end_of_block + run] = std::uint8_t(length + l.extra_bits + 1);
    }
    for (std::size_t i = 0; i < block.symbols; ++i)
        bits.put(code_of[block.symbol[i]], bits_of[block.symbol[i]]);
    bits.put(literals.reversed[end_of_block], literals.length[end_of_block]);
    return true;
}

// How many of the `most` bytes from `p` on are `last`: eight at a time where words are little
// endian, since flat areas make runs of thousands of bytes.
std::size_t run_length(const std::uint8_t* p, std::uint8_t last, std::size_t most) {
    std::size_t run = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101u * last;
        for (; run + 8 <= most; run += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + run, 8);
            if (const std::uint64_t differ = word ^ pattern; differ != 0)
                return run + std::size_t(std::countr_zero(differ) / 8);
        }
    }
    while (run < most && p[run] == last)
        ++run;
    return run;
}

// Sixteen bytes at a time, from the sums before them: a grows by their sum, b by 16 a and each
// byte weighed by how many sums it is in (16 for the first, 1 for the last), which the compiler
// does on vectors.
std::uint32_t adler32(const std::uint8_t* p, std::size_t size) {
    constexpr std::size_t group = 16;
    std::uint32_t a = 1, b = 0;
    while (size != 0) {
        const std::size_t run = std::min(size, adler_run);
        std::size_t i = 0;
        for (; i + group <= run; i += group) {
            std::uint32_t sum = 0, weighed = 0;
            for (std::size_t k = 0; k < group; ++k) {
                sum += p[i + k];
                weighed += std::uint32_t(group - k) * p[i + k];
            }
            b += std::uint32_t(group) * a + weighed;
            a += sum;
        }
        for (; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= adler_base, b %= adler_base;
        p += run, size -= run;
    }
    return b << 16 | a;
}

}  // namespace

std::size_t deflate_runs_bound(std::size_t size) {
    // Each block is at most its bytes stored, and a block holds at least block_symbols bytes
    // unless it is the last.
    return 2 + stored_bytes(size) + 6 * (size / block_symbols + 1) + 16 + 4;
}

std::size_t deflate_runs(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                         std::size_t room) {
    if (room < deflate_runs_bound(0)) return 0;
    BitWriter bits{out};
    out[bits.at++] = 0x78;  // deflate with a 32 KiB window,
    out[bits.at++] = 0x01;  // the fastest of its kinds, and the check bits
    static_assert((0x7801 % 31) == 0);
    Block block;
    std::size_t i = 0;
    do {
        std::fill(std::begin(block.literal_count), std::end(block.literal_count), 0u);
        block.symbols = 0;
        const std::size_t from = i;
        while (i < size && block.symbols < block_symbols) {
            const std::size_t run =
                i == 0 ? 0 : run_length(in + i, in[i - 1], std::min(longest_run, size - i));
            if (run >= shortest_run) {
                block.symbol[block.symbols++] = std::uint16_t(end_of_block + run);
                ++block.literal_count[length_table[run].symbol];
                i += run;
            } else {
                block.symbol[block.symbols++] = in[i];
                ++block.literal_count[in[i]];
                ++i;
            }
        }
        if (!put_block(bits, block, in + from, i - from, i == size, room)) return 0;
    } while (i < size);
    bits.align();
    if (bits.at + 4 > room) return 0;
    const std::uint32_t adler = adler32(in, size);
    for (int k = 3; k >= 0; --k)
        out[bits.at++] = std::uint8_t(adler >> (8 * k));
    return bits.at;
}
