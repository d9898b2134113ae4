#include "elg/alpha_plane.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "elg/copy_back.hpp"

namespace {

constexpr std::uint8_t terminator = 0xFF;
constexpr std::uint8_t first_short_ref = 0xC0;
constexpr std::size_t longest_head = 3;  // long repeat: code byte, L, V; counted far: code, D, N

enum class AlphaForm { literal, repeat, copy };

struct AlphaCode {
    AlphaForm form;
    std::size_t count;     // bytes written
    std::size_t distance;  // copies: how far back the source starts; repeats: unused
    std::uint8_t value;    // repeats: the byte repeated
    std::size_t head;      // code byte and operand bytes; literal bytes follow
    std::size_t size;      // stream bytes of the whole code
};

constexpr AlphaCode literal(std::size_t count, std::size_t head) {
    return {AlphaForm::literal, count, 0, 0, head, head + count};
}
constexpr AlphaCode repeat(std::size_t count, std::uint8_t value, std::size_t size) {
    return {AlphaForm::repeat, count, 0, value, size, size};
}
constexpr AlphaCode copy(std::size_t count, std::size_t distance, std::size_t size) {
    return {AlphaForm::copy, count, distance, 0, size, size};
}

// Reads one code from `p`, which holds at least `longest_head` readable bytes.
constexpr AlphaCode read_alpha_code(const std::uint8_t* p) {
    const std::uint8_t code = p[0];
    const std::size_t low5 = code & 0x1F;
    const std::size_t low4 = code & 0x0F;
    switch (code >> 4) {
        case 0x0:
        case 0x1: return literal(low5 + 1, 1);
        case 0x2:
        case 0x3: return literal(low5 * 256 + p[1] + 33, 2);
        case 0x4:
        case 0x5: return repeat(low5 + 3, p[1], 2);
        case 0x6:
        case 0x7: return repeat(low5 * 256 + p[1] + 35, p[2], 3);
        case 0x8: return copy(low4 + 2, p[1] + 2, 2);
        case 0x9: return copy(p[2] + 4, low4 * 256 + p[1] + 3, 3);
        case 0xA: return copy(3, low4 * 256 + p[1] + 3, 2);
        case 0xB: return copy(4, low4 * 256 + p[1] + 3, 2);
        // The loop takes these two on a short path of its own, before the table.
        case 0xC:
        case 0xD: return copy(1, low5 + 1, 1);
        default: return copy(2, low5 + 2, 1);  // 0xE0 to 0xFE
    }
}

// The fast loop. Where the stream has `fast_margin` bytes left, every code but a long literal
// run lies whole inside it and is read in place.
constexpr std::size_t fast_margin = 1 + 32;  // short literal run, 32 bytes
constexpr std::size_t short_ref_reach = 32;  // the farthest a short reference reaches back

// Writes `count` copies of `value` (at most 64) with a few wide stores, none past the end.
void fill_short(std::uint8_t* dst, std::uint8_t value, std::size_t count) {
    std::uint8_t block[16];
    std::memset(block, value, sizeof block);
    if (count < sizeof block) {
        move_short(dst, block, count);
        return;
    }
    for (std::size_t at = 0; at + sizeof block < count; at += sizeof block)
        std::memcpy(dst + at, block, sizeof block);
    std::memcpy(dst + count - sizeof block, block, sizeof block);
}

// The back-references 0x80 to 0xBF as numbers: distance base + D, count count + (N & mask).
struct CopyForm {
    std::uint16_t base;
    std::uint8_t count, count_mask, size;
};

constexpr std::uint8_t first_copy = 0x80;

struct CopyForms {
    CopyForm form[first_short_ref - first_copy];
};

constexpr CopyForms copy_forms = [] {
    CopyForms t{};
    for (std::size_t i = 0; i < first_short_ref - first_copy; ++i) {
        const std::uint8_t code[longest_head] = {std::uint8_t(first_copy + i), 0, 0};
        const AlphaCode a = read_alpha_code(code);
        const bool counted = (code[0] >> 4) == 0x9;  // the count is N + 4
        t.form[i] = {std::uint16_t(a.distance), std::uint8_t(a.count),
                     std::uint8_t(counted ? 0xFF : 0), std::uint8_t(a.size)};
    }
    return t;
}();

constexpr bool is_short_ref(std::uint8_t code) {
    return std::uint8_t(code - first_short_ref) < terminator - first_short_ref;
}

// Whether the eight bytes at `p` are all short references: top bits 11, and not the terminator.
bool eight_short_refs(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t high = 0x8080808080808080u, ones = 0x0101010101010101u;
    const std::uint64_t terminators = (~w - ones) & w & high;  // a zero byte of ~w
    return (w & (w << 1) & high) == high && terminators == 0;
}

// One short reference at `d`; gives the bytes written. The second byte is always stored, as
// its own value when the code writes one, so that both forms take one path without a branch.
inline std::size_t short_ref(std::uint8_t* d, std::uint8_t code) {
    const std::size_t two = code >> 5 & 1;
    const std::size_t distance = (code & 0x1F) + 1 + two;
    const std::uint8_t first = *(d - distance);
    const std::uint8_t second = *(d + 1 - (two ? distance : 0));
    d[0] = first;
    d[1] = second;
    return 1 + two;
}

struct ShortRun {
    std::size_t codes, written;
};

// The short references from `p` on, at most `most` of them (the first is one), none reaching
// before the plane, with room for two bytes each. Alpha that follows the edges of shapes is
// mostly these: eight at a time after one test of their code bytes.
ShortRun copy_short_refs(std::uint8_t* dst, const std::uint8_t* p, std::size_t most) {
    constexpr std::size_t group = 8;
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + most;
    std::uint8_t* d = dst;
    while (std::size_t(end - q) >= group && eight_short_refs(q)) {
        for (std::size_t i = 0; i < group; ++i)
            d += short_ref(d, q[i]);
        q += group;
    }
    for (; q < end && is_short_ref(*q); ++q)
        d += short_ref(d, *q);
    return {std::size_t(q - p), std::size_t(d - dst)};
}

struct Progress {
    std::size_t in, out;
    bool stopped;  // at a terminator or a damaged code: `in` is where
    PlaneStop stop;
};

Progress decode_fast(std::span<const std::uint8_t> stream, std::span<std::uint8_t> alpha) {
    const std::uint8_t* const begin = stream.data();
    std::uint8_t* const plane = alpha.data();
    std::size_t in = 0, out = 0;
    while (stream.size() - in >= fast_margin && out < alpha.size()) {
        const std::uint8_t* p = begin + in;
        const std::uint8_t c = *p;
        std::uint8_t* dst = plane + out;
        const std::size_t room = alpha.size() - out;
        if (c >= first_short_ref) {
            if (c == terminator) [[unlikely]]
                return {in, out, true, PlaneStop::terminator};
            if (out >= short_ref_reach && room >= 2) {
                // None reaches before the plane: a run of them goes on to the next code of
                // another form, within what the stream and the plane hold whatever its counts.
                const std::size_t most = std::min(stream.size() - in - fast_margin + 1, room / 2);
                const ShortRun run = copy_short_refs(dst, p, most);
                out += run.written;
                in += run.codes;
                continue;
            }
            // As in the careful loop: the second byte is always stored when there is room.
            const std::size_t count = 1 + ((c >> 5) & 1);
            const std::size_t distance = (c & 0x1F) + count;
            if (distance > out) [[unlikely]]
                return {in, out, true, PlaneStop::damaged};
            dst[0] = *(dst - distance);
            const std::size_t second_distance = count == 2 ? distance : 0;
            if (room > 1) dst[1] = *(dst + 1 - second_distance);
            out += std::min(count, room);
            ++in;
            continue;
        }
        const std::size_t low5 = c & 0x1F;
        const bool long_form = c & 0x20;
        if (c < 0x40) {  // literal run
            const std::size_t count = long_form ? low5 * 256 + p[1] + 33 : low5 + 1;
            const std::size_t head = long_form ? 2 : 1;
            if (head + count > stream.size() - in) [[unlikely]]
                break;  // a long run near the end
            const std::size_t written = std::min(count, room);
            if (written <= short_copy) {
                move_short(dst, p + head, written);
            } else {
                std::memcpy(dst, p + head, written);
            }
            out += written;
            in += head + count;
        } else if (c < 0x80) {  // repeat: its value follows the count
            const std::size_t count = long_form ? low5 * 256 + p[1] + 35 : low5 + 3;
            const std::size_t head = long_form ? 2 : 1;
            const std::size_t written = std::min(count, room);
            if (written <= 64) {
                fill_short(dst, p[head], written);
            } else {
                std::memset(dst, p[head], written);
            }
            out += written;
            in += head + 1;
        } else {  // back-references: near, far counted, far of three and of four bytes
            const CopyForm& f = copy_forms.form[c - first_copy];
            const std::size_t distance = f.base + p[1];
            if (distance > out) [[unlikely]]
                return {in, out, true, PlaneStop::damaged};
            const std::size_t written =
                std::min<std::size_t>(f.count + (p[2] & f.count_mask), room);
            copy_back(dst, distance, written);
            out += written;
            in += f.size;
        }
    }
    return {in, out, false, PlaneStop::full};
}

}  // namespace

PlaneEnd decode_alpha_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> alpha) {
    const Progress fast = decode_fast(stream, alpha);
    if (fast.stopped) return {fast.stop, fast.in, fast.out};
    std::size_t in = fast.in;    // read position
    std::size_t out = fast.out;  // bytes written
    while (in < stream.size() && out < alpha.size()) {
        const std::size_t left = stream.size() - in;
        const std::uint8_t* p = stream.data() + in;
        const std::uint8_t c = *p;
        if (c == terminator) return {PlaneStop::terminator, in, out};
        std::uint8_t* dst = alpha.data() + out;
        const std::size_t room = alpha.size() - out;
        if (c >= first_short_ref) {
            // 110ddddd: one byte from d + 1 back; 111ddddd: two bytes from d + 2 back. The second
            // byte is always stored when there is room for it, as its own value when the code
            // writes only one, so that the two forms share one path without a branch.
            const std::size_t count = 1 + ((c >> 5) & 1);
            const std::size_t distance = (c & 0x1F) + count;
            if (distance > out) return {PlaneStop::damaged, in, out};  // reaches before the start
            dst[0] = *(dst - distance);
            const std::size_t second_distance = count == 2 ? distance : 0;  // a select, not a jump
            if (room > 1) dst[1] = *(dst + 1 - second_distance);
            out += std::min(count, room);
            ++in;
            continue;
        }
        // Near the end of the stream the code is read from a zero-padded copy, so that reading
        // its operands never leaves the stream; the size check below then rejects it.
        std::uint8_t tail[longest_head] = {};
        if (left < longest_head) {
            std::memcpy(tail, p, left);
            p = tail;
        }
        const AlphaCode code = read_alpha_code(p);
        const bool cut_off = code.size > left;
        const bool unwritten_source = code.form == AlphaForm::copy && code.distance > out;
        if (cut_off || unwritten_source) return {PlaneStop::damaged, in, out};  // nothing written

        const std::size_t count = std::min(code.count, room);
        switch (code.form) {
            case AlphaForm::literal: std::memcpy(dst, p + code.head, count); break;
            case AlphaForm::repeat: std::memset(dst, code.value, count); break;
            case AlphaForm::copy: copy_back(dst, code.distance, count); break;
        }
        out += count;
        in += code.size;
    }
    return {out == alpha.size() ? PlaneStop::full : PlaneStop::end_of_stream, in, out};
}
