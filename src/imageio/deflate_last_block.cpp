#include "imageio/deflate_last_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr int longest_code = 15;
constexpr int fast_bits = 12;  // codes this long or shorter are found in one look-up
constexpr int end_of_block = 256;
constexpr int length_codes = 29, distance_codes = 30;
constexpr int most_literals = 286, most_lengths = 288, most_distances = 32;
constexpr std::uint8_t block_stored = 0, block_fixed = 1, block_dynamic = 2;

// Extra bits of the length codes 257 to 285 and of the distance codes 0 to 29.
constexpr std::array<std::uint8_t, length_codes> length_extra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, distance_codes> distance_extra = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits from the low end of a 64-bit buffer, refilled from the stream (zeros past its end).
struct Bits {
    const std::uint8_t* data;
    std::size_t size;      // bytes
    std::size_t next = 0;  // the next byte to load
    std::uint64_t buffer = 0;
    unsigned count = 0;  // bits in the buffer

    // At least 56 bits in the buffer.
    void refill() {
        if constexpr (std::endian::native == std::endian::little) {
            if (next + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, data + next, 8);
                buffer |= word << count;
                next += (63 - count) / 8;
                count |= 56;
                return;
            }
        }
        while (count <= 56) {
            buffer |= std::uint64_t{next < size ? data[next] : std::uint8_t{0}} << count;
            ++next;
            count += 8;
        }
    }
    std::uint32_t take(unsigned n) {  // n at most 16
        refill();
        const auto v = std::uint32_t(buffer & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    void drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    std::size_t position() const { return next * 8 - count; }
    void align() { drop(count % 8); }
    void skip_bytes(std::size_t n) {  // from a byte boundary
        const std::size_t at = position() / 8 + n;
        next = at, buffer = 0, count = 0;
    }
    bool overrun() const { return position() > size * 8; }
};

// A table entry: the symbol, and the bits it takes with the extra bits that follow its code.
constexpr unsigned entry_bits = 6;
constexpr std::uint32_t entry(unsigned symbol, unsigned bits) {
    return symbol << entry_bits | bits;
}

struct Huffman {
    std::uint16_t count[longest_code + 1];
    std::uint16_t symbol[most_lengths];
    std::uint16_t extra[most_lengths];   // extra bits after each symbol's code
    std::uint32_t fast[1 << fast_bits];  // entries; 0 where the code is longer
};

// The canonical code of `lengths`, `extra` bits after each symbol; false where it has more
// codes than bits allow.
bool build(Huffman& h, const std::uint8_t* lengths, int n, const std::uint8_t* extra) {
    std::fill(std::begin(h.count), std::end(h.count), std::uint16_t{0});
    for (int s = 0; s < n; ++s)
        ++h.count[lengths[s]];
    h.count[0] = 0;
    int left = 1;
    for (int len = 1; len <= longest_code; ++len) {
        left = left * 2 - h.count[len];
        if (left < 0) return false;
    }
    std::uint16_t offset[longest_code + 2] = {};
    for (int len = 1; len <= longest_code; ++len)
        offset[len + 1] = std::uint16_t(offset[len] + h.count[len]);
    for (int s = 0; s < n; ++s) {
        h.extra[s] = extra != nullptr ? extra[s] : 0;
        if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = std::uint16_t(s);
    }
    std::fill(std::begin(h.fast), std::end(h.fast), std::uint32_t{0});
    unsigned code = 0;
    int index = 0;
    for (int len = 1; len <= fast_bits; ++len, code <<= 1) {
        for (int k = 0; k < h.count[len]; ++k, ++code, ++index) {
            unsigned reversed = 0;  // the stream holds a code's first bit lowest
            for (int b = 0; b < len; ++b)
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const unsigned s = h.symbol[index];
            const std::uint32_t e = entry(s, unsigned(len) + h.extra[s]);
            for (unsigned r = reversed; r < (1u << fast_bits); r += 1u << len)
                h.fast[r] = e;
        }
    }
    return true;
}

// The next symbol, its code and extra bits taken; -1 where no code matches. The buffer holds
// at least 28 bits (a code and its extra bits) when called.
[[gnu::always_inline]] inline int decode(const Huffman& h, Bits& in) {
    if (const std::uint32_t e = h.fast[in.buffer & ((1u << fast_bits) - 1)]) {
        in.drop(e & ((1u << entry_bits) - 1));
        return int(e >> entry_bits);
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= longest_code; ++len) {
        code |= int(in.buffer >> (len - 1)) & 1;
        const int count = h.count[len];
        if (code - first < count) {
            const int s = h.symbol[index + code - first];
            in.drop(unsigned(len) + h.extra[s]);
            return s;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

struct FixedCodes {
    Huffman literals, distances;
};

// The extra bits after each literal/length symbol (none before the lengths) and each distance.
struct ExtraBits {
    std::uint8_t literals[most_lengths], distances[most_distances];
};
constexpr ExtraBits extra_bits = [] {
    ExtraBits e{};
    for (int i = 0; i < length_codes; ++i)
        e.literals[end_of_block + 1 + i] = length_extra[std::size_t(i)];
    for (int i = 0; i < distance_codes; ++i)
        e.distances[i] = distance_extra[std::size_t(i)];
    return e;
}();

const FixedCodes& fixed_codes() {
    static const FixedCodes codes = [] {
        FixedCodes c;
        std::uint8_t lengths[most_lengths];
        std::fill(lengths, lengths + 144, std::uint8_t{8});
        std::fill(lengths + 144, lengths + 256, std::uint8_t{9});
        std::fill(lengths + 256, lengths + 280, std::uint8_t{7});
        std::fill(lengths + 280, lengths + most_lengths, std::uint8_t{8});
        build(c.literals, lengths, most_lengths, extra_bits.literals);
        std::fill(lengths, lengths + distance_codes, std::uint8_t{5});
        build(c.distances, lengths, distance_codes, extra_bits.distances);
        return c;
    }();
    return codes;
}

// The two codes of a dynamic block, from its header.
bool read_dynamic_codes(Bits& in, Huffman& literals, Huffman& distances) {
    const int n_literals = int(in.take(5)) + 257;
    const int n_distances = int(in.take(5)) + 1;
    const int n_lengths = int(in.take(4)) + 4;
    if (n_literals > most_literals || n_distances > distance_codes) return false;
    std::uint8_t lengths[most_literals + most_distances] = {};
    for (int i = 0; i < n_lengths; ++i)
        lengths[length_order[std::size_t(i)]] = std::uint8_t(in.take(3));
    Huffman code_lengths;
    if (!build(code_lengths, lengths, 19, nullptr)) return false;
    const int total = n_literals + n_distances;
    std::fill(std::begin(lengths), std::end(lengths), std::uint8_t{0});
    for (int i = 0; i < total;) {
        in.refill();
        const int s = decode(code_lengths, in);
        if (s < 0 || in.overrun()) return false;
        if (s < 16) {
            lengths[i++] = std::uint8_t(s);
            continue;
        }
        std::uint8_t value = 0;
        int repeat = 0;
        if (s == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + int(in.take(2));
        } else if (s == 17) {
            repeat = 3 + int(in.take(3));
        } else {
            repeat = 11 + int(in.take(7));
        }
        if (i + repeat > total) return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    if (lengths[end_of_block] == 0) return false;
    return build(literals, lengths, n_literals, extra_bits.literals) &&
           build(distances, lengths + n_literals, n_distances, extra_bits.distances);
}

// Passes over the codes of one block up to its end-of-block code; lengths and distances take
// their extra bits with their codes. After a refill (56 bits) up to three literals go before
// the next: a length's code and extra bits take 20 at most. A stream cut short reads zeros,
// whose codes may be literals: the position is checked at each refill.
bool skip_codes(Bits& in, const Huffman& literals, const Huffman& distances) {
    for (;;) {
        in.refill();
        if (in.overrun()) return false;
        int s = decode(literals, in);
        if (s >= 0 && s < end_of_block) {
            s = decode(literals, in);
            if (s >= 0 && s < end_of_block) {
                s = decode(literals, in);
                if (s >= 0 && s < end_of_block) continue;
            }
        }
        if (s < 0) return false;
        if (s == end_of_block) return !in.overrun();
        if (s - end_of_block > length_codes) return false;
        in.refill();  // a distance's code and extra bits: 28 at most
        if (decode(distances, in) < 0) return false;
    }
}

}  // namespace

bool find_last_deflate_block(std::span<const std::uint8_t> stream, DeflateEnd& end) {
    Bits in{stream.data(), stream.size()};
    Huffman literals, distances;
    for (;;) {
        const std::size_t block = in.position();
        const bool final = in.take(1) != 0;
        const std::uint32_t type = in.take(2);
        if (type == block_stored) {
            in.align();
            const std::uint32_t length = in.take(16), inverse = in.take(16);
            if ((length ^ inverse) != 0xFFFF) return false;
            in.skip_bytes(length);
        } else if (type == block_fixed) {
            if (!skip_codes(in, fixed_codes().literals, fixed_codes().distances)) return false;
        } else if (type == block_dynamic) {
            if (!read_dynamic_codes(in, literals, distances) ||
                !skip_codes(in, literals, distances))
                return false;
        } else {
            return false;
        }
        if (in.overrun()) return false;
        if (final) {
            end = {block, in.position()};
            return true;
        }
    }
}
