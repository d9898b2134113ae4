#include "elg/alpha_plane.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "elg/alpha_codes.hpp"
#include "elg/copy_back.hpp"

namespace {

using alpha::terminator;
constexpr std::uint8_t first_short_ref = alpha::short_one.first;

// The most bytes read_alpha_code reads: a code's head and a repeat's value.
constexpr std::size_t longest_head = [] {
    std::size_t most = 0;
    for (const CodeForm& f : alpha::forms) {
        const std::size_t value = f.source == CodeSource::stored ? alpha::stored_bytes : 0;
        most = std::max(most, head_bytes(f) + value);
    }
    return most;
}();

enum class AlphaAction { literal, repeat, copy };

struct AlphaCode {
    AlphaAction action;
    std::size_t count;     // bytes written
    std::size_t distance;  // copies: how far back the source starts; repeats: unused
    std::uint8_t value;    // repeats: the byte repeated
    std::size_t head;      // code byte and operand bytes; literal bytes follow
    std::size_t size;      // stream bytes of the whole code
};

// Reads one code from `p`, which holds at least `longest_head` readable bytes.
constexpr AlphaCode read_alpha_code(const std::uint8_t* p) {
    const CodeForm& f = alpha::form_of(p[0]);
    const std::size_t count = value_of(f, f.count, p);
    const std::size_t head = head_bytes(f);
    switch (f.source) {
        case CodeSource::stream: return {AlphaAction::literal, count, 0, 0, head, head + count};
        case CodeSource::stored: {
            const std::size_t size = head + alpha::stored_bytes;
            return {AlphaAction::repeat, count, 0, p[head], size, size};
        }
        default: return {AlphaAction::copy, count, value_of(f, f.distance, p), 0, head, head};
    }
}

// The fast loop. Where the stream has `fast_margin` bytes left, every code but a long literal
// run lies whole inside it and is read in place.
constexpr std::size_t fast_margin =
    head_bytes(alpha::literal_short) + max_count(alpha::literal_short);

// The short references, from first_short_ref on, as numbers: no operand, one or two bytes
// written (the loop stores two whatever the count), distance at most short_ref_reach.
struct ShortRef {
    std::uint8_t count, distance;
};

struct ShortRefs {
    ShortRef of[terminator - first_short_ref];
};

constexpr ShortRefs short_refs = [] {
    ShortRefs t{};
    for (unsigned code = first_short_ref; code < terminator; ++code) {
        const std::uint8_t p[longest_head] = {std::uint8_t(code)};
        const AlphaCode a = read_alpha_code(p);
        t.of[code - first_short_ref] = {std::uint8_t(a.count), std::uint8_t(a.distance)};
    }
    return t;
}();

constexpr std::size_t short_ref_reach = [] {
    std::size_t most = 0;
    for (unsigned code = first_short_ref; code < terminator; ++code) {
        const CodeForm& f = alpha::form_of(std::uint8_t(code));
        if (f.source != CodeSource::back || head_bytes(f) != 1 || max_count(f) > 2)
            return std::size_t{0};  // not a short reference as the loop takes it
        most = std::max<std::size_t>(most, max_distance(f));
    }
    return most;
}();
static_assert(short_ref_reach != 0 && first_short_ref == 0xC0, "the short references: 11xxxxxx");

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

// The back-references below first_short_ref as numbers: distance base + D, count
// count + (N & mask).
struct CopyForm {
    std::uint16_t base;
    std::uint8_t count, count_mask, size;
};

constexpr std::uint8_t first_copy = alpha::back_near.first;

struct CopyForms {
    CopyForm form[first_short_ref - first_copy];
};

constexpr CopyForms copy_forms = [] {
    CopyForms t{};
    for (unsigned code = first_copy; code < first_short_ref; ++code) {
        const CodeForm& f = alpha::form_of(std::uint8_t(code));
        t.form[code - first_copy] = {std::uint16_t(value_base(f, f.distance, std::uint8_t(code))),
                                     std::uint8_t(value_base(f, f.count, std::uint8_t(code))),
                                     std::uint8_t(f.count.bytes != 0 ? 0xFF : 0),
                                     std::uint8_t(head_bytes(f))};
    }
    return t;
}();

// D is always p[1], N p[2].
constexpr bool copy_forms_fit = [] {
    for (unsigned code = first_copy; code < first_short_ref; ++code) {
        const CodeForm& f = alpha::form_of(std::uint8_t(code));
        if (f.source != CodeSource::back || weight_of(f.distance, 1) != 1 ||
            weight_of(f.distance, 2) != 0 || (f.count.bytes != 0 && f.count.at != 2) ||
            f.count.bytes > 1 || max_distance(f) > 0xFFFF)
            return false;
    }
    return true;
}();
static_assert(copy_forms_fit);

constexpr std::uint8_t first_repeat = alpha::repeat_short.first;
constexpr auto run_forms = run_forms_of<first_copy, alpha::form_of>();
static_assert(run_forms_fit<first_copy, first_repeat, alpha::form_of>());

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

// One short reference at `d` with room for two bytes; gives the bytes written. The second byte
// is always stored, as its own value when the code writes one, so that both forms take one
// path without a branch.
inline std::size_t short_ref(std::uint8_t* d, std::uint8_t code) {
    const ShortRef r = short_refs.of[code - first_short_ref];
    const std::uint8_t first = *(d - r.distance);
    const std::uint8_t second = *(d + 1 - (r.count == 2 ? r.distance : 0));
    d[0] = first;
    d[1] = second;
    return r.count;
}

// The same with `room` bytes left, at least one: the second byte only where there is room.
inline std::size_t short_ref_at_end(std::uint8_t* d, ShortRef r, std::size_t room) {
    d[0] = *(d - r.distance);
    if (room > 1) d[1] = *(d + 1 - (r.count == 2 ? r.distance : 0));
    return std::min<std::size_t>(r.count, room);
}

struct ShortRun {
    std::size_t codes, written;
};

// How many of the bytes from `p` to `end` equal the first, eight at a time.
std::size_t same_codes(const std::uint8_t* p, const std::uint8_t* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t eight = *p * ones;
    const std::uint8_t* q = p;
    for (std::uint64_t w; end - q >= 8; q += 8) {
        std::memcpy(&w, q, sizeof w);
        if (w != eight) break;
    }
    while (q < end && *q == *p)
        ++q;
    return std::size_t(q - p);
}

// The short references from `p` on, at most `most` of them (the first is one), none reaching
// before the plane, with room for two bytes each. Alpha that follows the edges of shapes is
// mostly these: eight at a time after one test of their code bytes. Each reads what the one
// before may just have written, so a run of one code (0xC0 for a whole plane) goes as the one
// copy it amounts to: every byte of it copies the byte the same distance back.
ShortRun copy_short_refs(std::uint8_t* dst, const std::uint8_t* p, std::size_t most) {
    constexpr std::size_t group = 8;
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + most;
    std::uint8_t* d = dst;
    while (std::size_t(end - q) >= group && eight_short_refs(q)) {
        std::uint64_t w;
        std::memcpy(&w, q, sizeof w);
        if (w == *q * ones) {
            const ShortRef r = short_refs.of[*q - first_short_ref];
            const std::size_t codes = same_codes(q, end);
            copy_back(d, r.distance, codes * r.count);
            d += codes * r.count;
            q += codes;
            continue;
        }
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
            const ShortRef r = short_refs.of[c - first_short_ref];
            if (r.distance > out) [[unlikely]]
                return {in, out, true, PlaneStop::damaged};
            out += short_ref_at_end(dst, r, room);
            ++in;
            continue;
        }
        if (c < first_copy) {
            const RunForm& f = run_forms.form[c];
            const std::size_t count = f.base + std::size_t{f.step} * p[1];
            const std::size_t written = std::min(count, room);
            if (c < first_repeat) {  // literal run
                if (f.head + count > stream.size() - in) [[unlikely]]
                    break;  // a long run near the end
                if (written <= short_copy) {
                    move_short(dst, p + f.head, written);
                } else {
                    std::memcpy(dst, p + f.head, written);
                }
                in += f.head + count;
            } else {  // repeat: its value follows the head
                if (written <= 64) {
                    fill_short(dst, p[f.head], written);
                } else {
                    std::memset(dst, p[f.head], written);
                }
                in += f.head + alpha::stored_bytes;
            }
            out += written;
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
            const ShortRef r = short_refs.of[c - first_short_ref];
            if (r.distance > out) return {PlaneStop::damaged, in, out};  // reaches before the start
            out += short_ref_at_end(dst, r, room);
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
        const bool unwritten_source = code.action == AlphaAction::copy && code.distance > out;
        if (cut_off || unwritten_source) return {PlaneStop::damaged, in, out};  // nothing written

        const std::size_t count = std::min(code.count, room);
        switch (code.action) {
            case AlphaAction::literal: std::memcpy(dst, p + code.head, count); break;
            case AlphaAction::repeat: std::memset(dst, code.value, count); break;
            case AlphaAction::copy: copy_back(dst, code.distance, count); break;
        }
        out += count;
        in += code.size;
    }
    return {out == alpha.size() ? PlaneStop::full : PlaneStop::end_of_stream, in, out};
}
