#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/encode_output.hpp"

// The colour code table as a writer sees it: which code says "copy `count` pixels from `back`
// pixels before pixel `x` of a row of `width`" most cheaply, and the bytes of each form. Every
// function gives a code that the table decodes to exactly that, or size 0.

constexpr std::size_t color_max_literal_short = 32;
constexpr std::size_t color_max_literal = 8224;
constexpr std::size_t color_min_repeat = 2;
constexpr std::size_t color_max_repeat_short = 33;
constexpr std::size_t color_max_repeat = 8225;
constexpr std::size_t color_max_copy = 256;  // far and farthest back-references
constexpr std::size_t near_max_count = 16;   // 0x80: near back-reference
constexpr std::size_t near_max_back = 257;
constexpr std::size_t far_max_back = 4097;       // 0x90
constexpr std::size_t farthest_min_back = 4098;  // 0xA0
constexpr std::size_t farthest_max_back = 1052673;
constexpr std::size_t min_copy_back = 2;
constexpr std::size_t single_short_max_back = 9;  // 0xB0
constexpr std::size_t single_long_min_back = 10;  // 0xB8
constexpr std::size_t single_long_max_back = 2057;
constexpr std::size_t far_pixel_min_back = 2058;  // 0xCC
constexpr std::size_t far_pixel_max_back = 3081;
constexpr std::size_t short_rows = 16;        // 0xD0 same column, 0xE0 a pixel left
constexpr std::size_t short_rows_right = 15;  // 0xF0 a pixel right: 0xFF is the terminator
constexpr std::size_t long_min_rows = 16;     // 0xC0, 0xC4, 0xC8
constexpr std::size_t long_max_rows = 1039;
constexpr std::size_t color_window = farthest_max_back;

constexpr CodeBytes code1(unsigned a) {
    return {1, {std::uint8_t(a), 0, 0, 0}};
}
constexpr CodeBytes code2(unsigned a, unsigned b) {
    return {2, {std::uint8_t(a), std::uint8_t(b), 0, 0}};
}

// A row reference names pixel n - rows * width + shift. Shifts are used only where the named
// pixel lies in the same row as the column above, so that no decoder need agree on what a
// pixel left of the first column or right of the last one is.
inline CodeBytes row_reference(std::size_t back, std::size_t x, std::size_t width) {
    // The row above, the commonest, without a division.
    if (back == width) return code1(0xD0);
    if (back == width + 1 && x > 0) return code1(0xE0);
    if (back + 1 == width && x + 1 < width) return code1(0xF0);
    if (back > (long_max_rows + 1) * width) return {};
    const auto code = [](unsigned short_code, unsigned long_code, std::size_t rows,
                         std::size_t most_short) -> CodeBytes {
        if (rows >= 1 && rows <= most_short) return code1(short_code | (rows - 1));
        if (rows >= long_min_rows && rows <= long_max_rows) {
            return code2(long_code | ((rows - long_min_rows) >> 8), (rows - long_min_rows) & 0xFF);
        }
        return {};
    };
    // One division: back = rows * width + rest.
    const std::size_t rows = std::uint32_t(back) / std::uint32_t(width);
    const std::size_t rest = back - rows * width;
    CodeBytes found{};
    if (rest == 0) found = code(0xD0, 0xC0, rows, short_rows);  // same column
    if (found.size == 0 && rest == 1 && x > 0) {
        found = code(0xE0, 0xC4, rows, short_rows);  // a pixel left: back = rows * width + 1
    }
    if (found.size == 0 && rest == width - 1 && x + 1 < width) {
        found = code(0xF0, 0xC8, rows + 1, short_rows_right);  // right: back = rows * width - 1
    }
    return found;
}

// The cheapest code for one pixel copied from `back` (at least 1) before it.
inline CodeBytes single_pixel_code(std::size_t back, std::size_t x, std::size_t width) {
    if (back >= min_copy_back && back <= single_short_max_back) return code1(0xB0 | (back - 2));
    const CodeBytes row = row_reference(back, x, width);
    if (row.size == 1) return row;
    if (back >= single_long_min_back && back <= single_long_max_back) {
        return code2(0xB8 | ((back - 10) >> 8), (back - 10) & 0xFF);
    }
    if (back >= far_pixel_min_back && back <= far_pixel_max_back) {
        return code2(0xCC | ((back - 2058) >> 8), (back - 2058) & 0xFF);
    }
    if (row.size != 0) return row;
    if (back >= min_copy_back && back <= near_max_back) return code2(0x80, back - 2);
    if (back >= min_copy_back && back <= far_max_back) {
        return {3, {std::uint8_t(0x90 | ((back - 2) >> 8)), std::uint8_t(back - 2), 0, 0}};
    }
    if (back >= farthest_min_back && back <= farthest_max_back) {
        const std::size_t v = back - farthest_min_back;
        return {4, {std::uint8_t(0xA0 | (v >> 16)), std::uint8_t(v >> 8), std::uint8_t(v), 0}};
    }
    return {};
}

// The cheapest code for `count` (1 to 256) pixels copied from `back` before them.
inline CodeBytes copy_code(std::size_t back, std::size_t count, std::size_t x, std::size_t width) {
    if (count == 1) return single_pixel_code(back, x, width);
    if (back < min_copy_back) return {};
    if (back <= near_max_back && count <= near_max_count) {
        return code2(0x80 | (count - 1), back - 2);
    }
    if (back <= far_max_back) {
        return {3,
                {std::uint8_t(0x90 | ((back - 2) >> 8)), std::uint8_t(back - 2),
                 std::uint8_t(count - 1), 0}};
    }
    if (back <= farthest_max_back) {
        const std::size_t v = back - farthest_min_back;
        return {4,
                {std::uint8_t(0xA0 | (v >> 16)), std::uint8_t(v >> 8), std::uint8_t(v),
                 std::uint8_t(count - 1)}};
    }
    return {};
}

// A repeat of 2 to 8225 pixels: its code byte (and L), without the colour bytes that follow.
inline CodeBytes repeat_code(std::size_t count) {
    if (count <= color_max_repeat_short) return code1(0x40 | (count - 2));
    return code2(0x60 | ((count - 34) >> 8), (count - 34) & 0xFF);
}
constexpr std::size_t repeat_cost(std::size_t count) {
    return count <= color_max_repeat_short ? 4 : 5;
}

// The code bytes that open a literal run of 1 to 8224 pixels.
inline CodeBytes literal_code(std::size_t count) {
    if (count <= color_max_literal_short) return code1(count - 1);
    return code2(0x20 | ((count - 33) >> 8), (count - 33) & 0xFF);
}
