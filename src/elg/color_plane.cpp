#include "elg/color_plane.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "elg/color_codes.hpp"
#include "elg/copy_back.hpp"

namespace {

using color::stored_bytes;  // a literal or repeated pixel is stored without alpha
using color::terminator;
constexpr std::size_t pixel_bytes = 4;  // blue, green, red, alpha
constexpr std::uint8_t opaque = 0xFF;

// The most bytes read_color_code reads: a code's head and its stored pixel.
constexpr std::size_t longest_head = [] {
    std::size_t most = 0;
    for (const CodeForm& f : color::forms)
        most = std::max(most, head_bytes(f) + (f.source == CodeSource::stored ? stored_bytes : 0));
    return most;
}();

enum class ColorAction { literal, repeat, copy };

struct ColorCode {
    ColorAction action;
    std::size_t count;  // pixels written
    std::size_t back;   // copies: how many pixels before the one being written the source lies
    std::size_t head;   // code byte and operand bytes; colour bytes follow
    std::size_t size;   // stream bytes of the whole code
};

// A row reference names pixel n - rows * width + shift; as a distance back that is
// rows * width - shift, which wraps to a huge value when it would name pixel n or later.
constexpr std::size_t rows_back(std::size_t rows, std::uint32_t width, int shift) {
    return rows * width - static_cast<std::size_t>(static_cast<std::ptrdiff_t>(shift));
}

// Reads one code from `p`, which holds at least `longest_head` readable bytes.
constexpr ColorCode read_color_code(const std::uint8_t* p, std::uint32_t width) {
    const CodeForm& f = color::form_of(p[0]);
    const std::size_t count = value_of(f, f.count, p);
    const std::size_t head = head_bytes(f);
    switch (f.source) {
        case CodeSource::stream:
            return {ColorAction::literal, count, 0, head, head + stored_bytes * count};
        case CodeSource::stored: return {ColorAction::repeat, count, 0, head, head + stored_bytes};
        case CodeSource::back:
            return {ColorAction::copy, count, value_of(f, f.distance, p), head, head};
        case CodeSource::rows: break;
    }
    return {ColorAction::copy, count, rows_back(value_of(f, f.distance, p), width, f.shift), head,
            head};
}

// Three stored colour bytes (blue, green, red) become one opaque pixel, red first for RGBA. The
// careful loop writes few pixels: byte by byte.
void put_literal_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                        PixelOrder order) {
    const std::size_t first = order == PixelOrder::rgba ? 2 : 0;
    for (; count > 0; --count) {
        dst[0] = src[first];
        dst[1] = src[1];
        dst[2] = src[2 - first];
        dst[3] = opaque;
        dst += pixel_bytes;
        src += stored_bytes;
    }
}

void put_repeated_pixel(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                        PixelOrder order) {
    const std::size_t first = order == PixelOrder::rgba ? 2 : 0;
    const std::uint8_t pixel[pixel_bytes] = {src[first], src[1], src[2 - first], opaque};
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(dst + i * pixel_bytes, pixel, pixel_bytes);
}

// Copies `count` pixels, each from `back` pixels before it. Short copies go a pixel at a time:
// each pixel read is whole before it is needed, even when the copy overlaps itself.
void copy_pixels(std::uint8_t* dst, std::size_t back, std::size_t count) {
    constexpr std::size_t short_copy_pixels = 16;
    if (count > short_copy_pixels) {
        copy_back(dst, back * pixel_bytes, count * pixel_bytes);
        return;
    }
    for (std::size_t i = 0; i < count; ++i, dst += pixel_bytes) {
        std::memcpy(dst, dst - back * pixel_bytes, pixel_bytes);
    }
}

// The fast loop. Where the stream has `fast_margin` bytes left, every code but a long literal run
// lies whole inside it, and its operands, and two bytes past its colour bytes, are read in place.
constexpr std::size_t over_read = 2;
constexpr std::size_t fast_margin =
    head_bytes(color::literal_short) + max_count(color::literal_short) * stored_bytes + over_read;

// The copy forms 0x80 to 0xFE as numbers, so that one path reads them all: the distance is
// (base + step1 * p[1] + step2 * p[2]) pixels, or that many rows for a row reference, less
// `shift`; the count is count_base + (p[count_at] & count_mask).
struct CopyForm {
    std::uint32_t base;
    std::uint16_t step1;
    std::uint8_t step2;
    bool rows;
    std::int8_t shift;
    std::uint8_t count_base, count_at, count_mask;
    std::uint8_t size;
};

constexpr CopyForm copy_form(std::uint8_t code) {
    const CodeForm& f = color::form_of(code);
    return {value_base(f, f.distance, code),
            std::uint16_t(weight_of(f.distance, 1)),
            std::uint8_t(weight_of(f.distance, 2)),
            f.source == CodeSource::rows,
            f.shift,
            std::uint8_t(value_base(f, f.count, code)),
            f.count.at,
            std::uint8_t(f.count.bytes != 0 ? 0xFF : 0),
            std::uint8_t(head_bytes(f))};
}

constexpr std::uint8_t first_copy = color::back_near.first;

// The forms from the first back-reference on copy, from no operand past p[2] for the distance
// and at most one byte for the count, so that the fields above say them.
constexpr bool copy_forms_fit = [] {
    for (unsigned code = first_copy; code < terminator; ++code) {
        const CodeForm& f = color::form_of(std::uint8_t(code));
        const bool copies = f.source == CodeSource::back || f.source == CodeSource::rows;
        if (!copies || weight_of(f.distance, 3) != 0 || weight_of(f.distance, 1) > 0xFFFF ||
            weight_of(f.distance, 2) > 0xFF || f.count.bytes > 1 ||
            value_base(f, f.count, std::uint8_t(code)) > 0xFF)
            return false;
    }
    return true;
}();
static_assert(copy_forms_fit);

struct CopyForms {
    CopyForm form[terminator - first_copy];
};

constexpr CopyForms copy_forms = [] {
    CopyForms t{};
    for (std::size_t i = 0; i < terminator - first_copy; ++i)
        t.form[i] = copy_form(std::uint8_t(first_copy + i));
    return t;
}();

constexpr std::uint8_t first_repeat = color::repeat_short.first;
constexpr auto run_forms = run_forms_of<first_copy, color::form_of>();
static_assert(run_forms_fit<first_copy, first_repeat, color::form_of>());

// The short codes below write at most four pixels as four stores to pixels min(i, count - 1):
// no branch on the count, and a pixel past the last is never touched (the last is stored again,
// with the same value).
constexpr std::size_t clamped = 4;

// Blue, green, red, x (a little-endian word) to red, green, blue, 0.
constexpr std::uint32_t swap_red_blue(std::uint32_t word) {
#if defined(__GNUC__)
    return __builtin_bswap32(word) >> 8;
#else
    return (word & 0xFF00) | (word & 0xFF) << 16 | (word >> 16 & 0xFF);
#endif
}

// A stored pixel as it goes into the plane. Reads one byte past its colour bytes.
template <PixelOrder Order>
std::uint32_t stored_pixel(const std::uint8_t* src) {
    std::uint32_t word;
    std::memcpy(&word, src, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (Order == PixelOrder::rgba) word = swap_red_blue(word);
        return word | 0xFF000000u;
    } else {
        const std::uint8_t pixel[pixel_bytes] = {src[Order == PixelOrder::rgba ? 2 : 0], src[1],
                                                 src[Order == PixelOrder::rgba ? 0 : 2], opaque};
        std::memcpy(&word, pixel, sizeof word);
        return word;
    }
}

void put_pixel(std::uint8_t* dst, std::uint32_t pixel) {
    std::memcpy(dst, &pixel, sizeof pixel);
}

// Literal pixels: up to four without a branch on the count, more a pixel at a time.
template <PixelOrder Order>
void put_literals_fast(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    if (count <= clamped) {
        const std::size_t last = count - 1;
        for (std::size_t i = 0; i < clamped; ++i) {
            const std::size_t j = std::min(i, last);
            put_pixel(dst + j * pixel_bytes, stored_pixel<Order>(src + j * stored_bytes));
        }
        return;
    }
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two pixels from one 8-byte read (two bytes past their six) to one 8-byte store. The
        // vectoriser's own version of a pixel loop, gathering words through the stack, is
        // several times slower.
        for (; i + 2 <= count; i += 2) {
            std::uint64_t word;
            std::memcpy(&word, src + i * stored_bytes, sizeof word);
            std::uint32_t first = std::uint32_t(word), second = std::uint32_t(word >> 24);
            if constexpr (Order == PixelOrder::rgba) {
                first = swap_red_blue(first);
                second = swap_red_blue(second);
            }
            const std::uint64_t pair =
                (first & 0xFFFFFFu) | std::uint64_t(second & 0xFFFFFFu) << 32 | 0xFF000000FF000000u;
            std::memcpy(dst + i * pixel_bytes, &pair, sizeof pair);
        }
    }
    for (; i < count; ++i)
        put_pixel(dst + i * pixel_bytes, stored_pixel<Order>(src + i * stored_bytes));
}

void put_repeat_fast(std::uint8_t* dst, std::uint32_t pixel, std::size_t count) {
    if (count <= clamped) {
        const std::size_t last = count - 1;
        for (std::size_t i = 0; i < clamped; ++i)
            put_pixel(dst + std::min(i, last) * pixel_bytes, pixel);
        return;
    }
    std::uint8_t block[16];
    for (std::size_t i = 0; i < 4; ++i)
        std::memcpy(block + i * pixel_bytes, &pixel, pixel_bytes);
    for (std::size_t at = 0; at + 4 < count; at += 4)
        std::memcpy(dst + at * pixel_bytes, block, sizeof block);
    std::memcpy(dst + (count - 4) * pixel_bytes, block, sizeof block);
}

// Copies `count` pixels from `back` (at least 2) before each, as a front-to-back pixel loop
// would, overlap and all. Moves of two pixels, each done before the next is read, always read
// pixels already written: up to four pixels are the moves at pixels 0 and count - 2, which may
// overlap. Moves of four need the source four pixels back.
void copy_pixels_fast(std::uint8_t* dst, std::size_t back, std::size_t count) {
    const std::uint8_t* src = dst - back * pixel_bytes;
    const auto move = [](std::uint8_t* to, const std::uint8_t* from, auto bytes) {
        std::uint8_t block[decltype(bytes)::value];
        std::memcpy(block, from, sizeof block);
        std::memcpy(to, block, sizeof block);
    };
    using two = std::integral_constant<std::size_t, 2 * pixel_bytes>;
    using four = std::integral_constant<std::size_t, 4 * pixel_bytes>;
    if (count <= 4) {
        if (count < 2) {
            move(dst, src, std::integral_constant<std::size_t, pixel_bytes>{});
            return;
        }
        move(dst, src, two{});
        move(dst + (count - 2) * pixel_bytes, src + (count - 2) * pixel_bytes, two{});
        return;
    }
    if (back < 4) {
        for (std::size_t at = 0; at + 2 < count; at += 2)
            move(dst + at * pixel_bytes, src + at * pixel_bytes, two{});
        move(dst + (count - 2) * pixel_bytes, src + (count - 2) * pixel_bytes, two{});
        return;
    }
    for (std::size_t at = 0; at + 4 < count; at += 4)
        move(dst + at * pixel_bytes, src + at * pixel_bytes, four{});
    move(dst + (count - 4) * pixel_bytes, src + (count - 4) * pixel_bytes, four{});
}

// The one-pixel copies 0xB0 to 0xFE, a third of the codes of dense art: their distances, for this
// width, as base + step * D (D 0 for the one-byte forms).
constexpr std::uint8_t first_single = color::single_short.first;
constexpr std::uint8_t first_single_with_operand = color::single_long.first;
constexpr std::uint8_t first_short_row_ref = color::row_short_same.first;

// The shapes the loop below takes for granted: from first_single on, one pixel a code; one
// byte a code but from first_single_with_operand to first_short_row_ref, where D follows; from
// first_short_row_ref on, row references.
constexpr bool single_forms_fit = [] {
    for (unsigned code = first_single; code < terminator; ++code) {
        const CodeForm& f = color::form_of(std::uint8_t(code));
        const bool with_operand = code >= first_single_with_operand && code < first_short_row_ref;
        if (f.count.high || f.count.bytes != 0 || f.count.base != 1 ||
            head_bytes(f) != (with_operand ? 2u : 1u) ||
            (code >= first_short_row_ref && f.source != CodeSource::rows))
            return false;
    }
    return true;
}();
static_assert(single_forms_fit);

// The most rows up a one-byte row reference reaches.
constexpr std::size_t short_rows_up = [] {
    std::size_t most = 0;
    for (unsigned code = first_short_row_ref; code < terminator; ++code) {
        const CodeForm& f = color::form_of(std::uint8_t(code));
        most = std::max<std::size_t>(most, max_distance(f));
    }
    return most;
}();

struct SingleForms {
    std::size_t base[terminator - first_single];
    std::size_t step[terminator - first_single];
};

SingleForms single_forms_for(std::size_t width) {
    SingleForms t{};
    for (std::size_t i = 0; i < terminator - first_single; ++i) {
        const CopyForm& f = copy_forms.form[first_single + i - first_copy];
        const std::size_t mult = f.rows ? width : 1;
        t.base[i] = f.base * mult - static_cast<std::size_t>(static_cast<std::ptrdiff_t>(f.shift));
        t.step[i] = f.step1 * mult;
    }
    return t;
}

constexpr bool is_short_row_ref(std::uint8_t code) {
    return std::uint8_t(code - first_short_row_ref) < terminator - first_short_row_ref;
}

// Whether the eight bytes at `p` are all one-byte row references: top bits 11, one of the next
// two bits set, and not the terminator.
static_assert(first_short_row_ref == 0xD0, "the one-byte row references: 1101xxxx to 11111110");
bool eight_short_row_refs(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t high = 0x8080808080808080u, ones = 0x0101010101010101u;
    const std::uint64_t group_11 = w & (w << 1) & high;
    const std::uint64_t not_row_0 = ((w << 2) | (w << 3)) & high;
    const std::uint64_t terminators = (~w - ones) & w & high;  // a zero byte of ~w
    return (group_11 & not_row_0) == high && terminators == 0;
}

// The pixels of the one-byte row references from `p` on, at most `most` of them (the first is
// one), each naming a written pixel; gives how many were taken. Art that repeats the rows above
// is mostly these. Eight at a time, all read before any is written, where the rows are wide
// enough that none of the eight reads another: stores between the reads of rows a page apart
// slow the reads.
std::size_t copy_short_row_refs(std::uint8_t* dst, const std::uint8_t* p, std::size_t most,
                                const SingleForms& singles, std::uint32_t width) {
    constexpr std::size_t group = 8;
    const std::uint8_t* q = p;
    const std::uint8_t* const end = p + most;
    if (width > group) {
        while (std::size_t(end - q) >= group && eight_short_row_refs(q)) {
            std::uint32_t pixels[group];
            for (std::size_t i = 0; i < group; ++i) {
                const std::size_t back = singles.base[q[i] - first_single];
                std::memcpy(&pixels[i], dst - (back - i) * pixel_bytes, pixel_bytes);
            }
            std::memcpy(dst, pixels, sizeof pixels);
            dst += sizeof pixels;
            q += group;
        }
    }
    for (; q < end && is_short_row_ref(*q); ++q, dst += pixel_bytes)
        std::memcpy(dst, dst - singles.base[*q - first_single] * pixel_bytes, pixel_bytes);
    return std::size_t(q - p);
}

struct Progress {
    std::size_t in, n;
    bool stopped;  // at a terminator or a damaged code: `in` is where
    PlaneStop stop;
};

// Decodes while the stream has `fast_margin` bytes left; stops before the first code it leaves
// to the careful loop.
template <PixelOrder Order>
Progress decode_fast(std::span<const std::uint8_t> stream, std::uint8_t* plane, std::size_t total,
                     std::uint32_t width) {
    const SingleForms singles = single_forms_for(width);
    // From this pixel on, a one-byte row reference names a written pixel; on a plane one pixel
    // wide, 0xF0 names the pixel being written.
    const std::size_t short_rows_safe = width >= 2 ? rows_back(short_rows_up, width, -1) : SIZE_MAX;
    const std::uint8_t* const begin = stream.data();
    std::size_t in = 0, n = 0;
    while (stream.size() - in >= fast_margin && n < total) {
        const std::uint8_t* p = begin + in;
        const std::uint8_t c = *p;
        std::uint8_t* dst = plane + n * pixel_bytes;
        const std::size_t room = total - n;
        if (c >= first_short_row_ref) {  // one code byte a pixel: the next code is known early
            if (c == terminator) [[unlikely]]
                return {in, n, true, PlaneStop::terminator};
            if (n >= short_rows_safe) {
                // Every pixel a run of them names is written: the run goes on to the next code
                // of another form, within what the plane and the stream hold.
                const std::size_t most = std::min(stream.size() - in - fast_margin + 1, room);
                const std::size_t codes = copy_short_row_refs(dst, p, most, singles, width);
                n += codes;
                in += codes;
                continue;
            }
            const std::size_t back = singles.base[c - first_single];
            if (back - 1 >= n) [[unlikely]]
                return {in, n, true, PlaneStop::damaged};  // names an unwritten pixel
            std::memcpy(dst, dst - back * pixel_bytes, pixel_bytes);
            ++n;
            ++in;
            continue;
        }
        if (c >= first_single) {  // the other one-pixel copies; all but 0xB0 to 0xB7 take D
            const std::size_t i = c - first_single;
            const std::size_t back = singles.base[i] + singles.step[i] * p[1];
            if (back - 1 >= n) [[unlikely]]
                return {in, n, true, PlaneStop::damaged};
            std::memcpy(dst, dst - back * pixel_bytes, pixel_bytes);
            ++n;
            in += c >= first_single_with_operand ? 2 : 1;
            continue;
        }
        if (c >= first_copy) {  // back-references, near, far and farthest
            const CopyForm& f = copy_forms.form[c - first_copy];
            const std::size_t back = f.base + std::size_t{f.step1} * p[1] + f.step2 * p[2];
            if (back - 1 >= n) [[unlikely]]
                return {in, n, true, PlaneStop::damaged};  // names an unwritten pixel
            const std::size_t count =
                std::min<std::size_t>(f.count_base + (p[f.count_at] & f.count_mask), room);
            copy_pixels_fast(dst, back, count);
            n += count;
            in += f.size;
            continue;
        }
        const RunForm& f = run_forms.form[c];
        const std::size_t count = f.base + std::size_t{f.step} * p[1];
        if (c < first_repeat) {  // literal run
            const std::size_t size = f.head + stored_bytes * count;
            if (size + over_read > stream.size() - in) [[unlikely]]
                break;  // a long run near the end: the careful loop's
            put_literals_fast<Order>(dst, p + f.head, std::min(count, room));
            n += std::min(count, room);
            in += size;
        } else {  // repeat
            put_repeat_fast(dst, stored_pixel<Order>(p + f.head), std::min(count, room));
            n += std::min(count, room);
            in += f.head + stored_bytes;
        }
    }
    return {in, n, false, PlaneStop::full};
}

}  // namespace

PlaneEnd decode_color_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> plane,
                            std::uint32_t width, PixelOrder order) {
    const std::size_t total = plane.size() / pixel_bytes;
    const Progress fast = order == PixelOrder::rgba
                              ? decode_fast<PixelOrder::rgba>(stream, plane.data(), total, width)
                              : decode_fast<PixelOrder::bgra>(stream, plane.data(), total, width);
    if (fast.stopped) return {fast.stop, fast.in, fast.n};
    // The careful loop: the last codes of the stream, and a long literal run that reaches them.
    std::size_t in = fast.in;  // read position
    std::size_t n = fast.n;    // pixels written
    while (in < stream.size() && n < total) {
        const std::size_t left = stream.size() - in;
        const std::uint8_t* p = stream.data() + in;
        if (*p == terminator) return {PlaneStop::terminator, in, n};
        std::uint8_t* dst = plane.data() + n * pixel_bytes;
        // Near the end of the stream the code is read from a zero-padded copy, so that reading
        // its operands never leaves the stream; the size check below then rejects it.
        std::uint8_t tail[longest_head] = {};
        if (left < longest_head) {
            std::memcpy(tail, p, left);
            p = tail;
        }
        const ColorCode code = read_color_code(p, width);
        const bool cut_off = code.size > left;
        const bool unwritten_source = code.action == ColorAction::copy && code.back - 1 >= n;
        if (cut_off || unwritten_source) return {PlaneStop::damaged, in, n};  // nothing written

        const std::size_t count = std::min(code.count, total - n);
        switch (code.action) {
            case ColorAction::literal: put_literal_pixels(dst, p + code.head, count, order); break;
            case ColorAction::repeat: put_repeated_pixel(dst, p + code.head, count, order); break;
            case ColorAction::copy: copy_pixels(dst, code.back, count); break;
        }
        n += count;
        in += code.size;
    }
    return {n == total ? PlaneStop::full : PlaneStop::end_of_stream, in, n};
}
