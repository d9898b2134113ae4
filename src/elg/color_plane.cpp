#include "elg/color_plane.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "elg/copy_back.hpp"

namespace {

constexpr std::uint8_t terminator = 0xFF;
constexpr std::size_t pixel_bytes = 4;   // blue, green, red, alpha
constexpr std::size_t stored_bytes = 3;  // a literal or repeated pixel is stored without alpha
constexpr std::uint8_t opaque = 0xFF;
constexpr std::size_t longest_head = 5;  // long repeat: code byte, L, three colour bytes

enum class ColorForm { literal, repeat, copy };

struct ColorCode {
    ColorForm form;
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

constexpr ColorCode literal(std::size_t count, std::size_t head) {
    return {ColorForm::literal, count, 0, head, head + stored_bytes * count};
}
constexpr ColorCode repeat(std::size_t count, std::size_t head) {
    return {ColorForm::repeat, count, 0, head, head + stored_bytes};
}
constexpr ColorCode copy(std::size_t count, std::size_t back, std::size_t size) {
    return {ColorForm::copy, count, back, size, size};
}

// Reads one code from `p`, which holds at least `longest_head` readable bytes.
ColorCode read_color_code(const std::uint8_t* p, std::uint32_t width) {
    const std::uint8_t code = p[0];
    const std::size_t low5 = code & 0x1F;
    const std::size_t low4 = code & 0x0F;
    switch (code >> 4) {
        case 0x0:
        case 0x1: return literal(low5 + 1, 1);
        case 0x2:
        case 0x3: return literal(low5 * 256 + p[1] + 33, 2);
        case 0x4:
        case 0x5: return repeat(low5 + 2, 1);
        case 0x6:
        case 0x7: return repeat(low5 * 256 + p[1] + 34, 2);
        case 0x8: return copy(low4 + 1, p[1] + 2, 2);
        case 0x9: return copy(p[2] + 1, low4 * 256 + p[1] + 2, 3);
        case 0xA: return copy(p[3] + 1, low4 * 65536 + std::size_t{p[1]} * 256 + p[2] + 4098, 4);
        case 0xB:
            if (code & 0x08) return copy(1, (code & 0x07) * 256 + p[1] + 10, 2);
            return copy(1, (code & 0x07) + 2, 1);
        case 0xC: {
            const std::size_t rows = (code & 0x03) * 256 + p[1] + 16;
            switch (code & 0x0C) {
                case 0x0: return copy(1, rows_back(rows, width, 0), 2);
                case 0x4: return copy(1, rows_back(rows, width, -1), 2);
                case 0x8: return copy(1, rows_back(rows, width, +1), 2);
                default: return copy(1, (code & 0x03) * 256 + p[1] + 2058, 2);
            }
        }
        // The loop takes these three on a short path of its own, before the table.
        case 0xD: return copy(1, rows_back(low4 + 1, width, 0), 1);
        case 0xE: return copy(1, rows_back(low4 + 1, width, -1), 1);
        default: return copy(1, rows_back(low4 + 1, width, +1), 1);  // 0xF0 to 0xFE
    }
}

// The short row references 0xD0 to 0xFE, one code byte a pixel, are the commonest codes of
// smooth images: the loop looks up their distances, read from the table above once a call, and
// copies their pixel without the general path.
constexpr std::uint8_t first_short_row_ref = 0xD0;
constexpr std::size_t short_row_refs = terminator - first_short_row_ref;

struct ShortRowRefs {
    std::size_t back[short_row_refs];
};

ShortRowRefs short_row_refs_for(std::uint32_t width) {
    ShortRowRefs refs{};
    for (std::size_t i = 0; i < short_row_refs; ++i) {
        const std::uint8_t code[longest_head] = {std::uint8_t(first_short_row_ref + i)};
        refs.back[i] = read_color_code(code, width).back;
    }
    return refs;
}

// Three stored colour bytes become one opaque pixel. All but the last pixel are moved as one
// 4-byte word whose top byte is then set, which reads one byte past the pixel's colour but never
// past the code; the last pixel goes byte by byte.
void put_literal_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    if (count == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        for (; count > 1; --count) {
            std::uint32_t word;
            std::memcpy(&word, src, sizeof word);
            word |= std::uint32_t{opaque} << 24;
            std::memcpy(dst, &word, sizeof word);
            dst += pixel_bytes;
            src += stored_bytes;
        }
    }
    for (; count > 0; --count) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = opaque;
        dst += pixel_bytes;
        src += stored_bytes;
    }
}

void put_repeated_pixel(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    const std::uint8_t pixel[pixel_bytes] = {src[0], src[1], src[2], opaque};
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

}  // namespace

PlaneEnd decode_color_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> plane,
                            std::uint32_t width) {
    const std::size_t total = plane.size() / pixel_bytes;
    const ShortRowRefs row_refs = short_row_refs_for(width);
    std::size_t in = 0;  // read position
    std::size_t n = 0;   // pixels written
    while (in < stream.size() && n < total) {
        const std::size_t left = stream.size() - in;
        const std::uint8_t* p = stream.data() + in;
        if (*p == terminator) return {PlaneStop::terminator, in, n};
        std::uint8_t* dst = plane.data() + n * pixel_bytes;
        if (*p >= first_short_row_ref) {
            const std::size_t back = row_refs.back[*p - first_short_row_ref];
            if (back - 1 >= n) return {PlaneStop::damaged, in, n};  // names an unwritten pixel
            std::memcpy(dst, dst - back * pixel_bytes, pixel_bytes);
            ++n;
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
        const ColorCode code = read_color_code(p, width);
        const bool cut_off = code.size > left;
        const bool unwritten_source = code.form == ColorForm::copy && code.back - 1 >= n;
        if (cut_off || unwritten_source) return {PlaneStop::damaged, in, n};  // nothing written

        const std::size_t count = std::min(code.count, total - n);
        switch (code.form) {
            case ColorForm::literal: put_literal_pixels(dst, p + code.head, count); break;
            case ColorForm::repeat: put_repeated_pixel(dst, p + code.head, count); break;
            case ColorForm::copy: copy_pixels(dst, code.back, count); break;
        }
        n += count;
        in += code.size;
    }
    return {n == total ? PlaneStop::full : PlaneStop::end_of_stream, in, n};
}
