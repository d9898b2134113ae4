#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/color_codes.hpp"
#include "elg/encode_output.hpp"

// The colour code table (color_codes.hpp) as a writer sees it: which code says "copy `count`
// pixels from `back` pixels before pixel `x` of a row of `width`" most cheaply, and the ranges
// of each form. Every function gives a code that the table decodes to exactly that, or size 0.

constexpr std::size_t color_max_literal_short = max_count(color::literal_short);
constexpr std::size_t color_max_literal = max_count(color::literal_long);
constexpr std::size_t color_min_repeat = min_count(color::repeat_short);
constexpr std::size_t color_max_repeat_short = max_count(color::repeat_short);
constexpr std::size_t color_max_repeat = max_count(color::repeat_long);
constexpr std::size_t color_max_copy = max_count(color::back_far);  // far and farthest
constexpr std::size_t near_max_count = max_count(color::back_near);
constexpr std::size_t near_max_back = max_distance(color::back_near);
constexpr std::size_t far_max_back = max_distance(color::back_far);
constexpr std::size_t farthest_min_back = min_distance(color::back_farthest);
constexpr std::size_t farthest_max_back = max_distance(color::back_farthest);
constexpr std::size_t min_copy_back = min_distance(color::back_near);
constexpr std::size_t single_short_max_back = max_distance(color::single_short);
constexpr std::size_t single_long_min_back = min_distance(color::single_long);
constexpr std::size_t single_long_max_back = max_distance(color::single_long);
constexpr std::size_t far_pixel_min_back = min_distance(color::far_pixel);
constexpr std::size_t far_pixel_max_back = max_distance(color::far_pixel);
constexpr std::size_t short_rows = max_distance(color::row_short_same);         // and a pixel left
constexpr std::size_t short_rows_right = max_distance(color::row_short_right);  // 0xFF ends
constexpr std::size_t long_min_rows = min_distance(color::row_long_same);
constexpr std::size_t long_max_rows = max_distance(color::row_long_same);
constexpr std::size_t color_window = farthest_max_back;

// What the choices below take for granted of the table.
static_assert(max_count(color::back_farthest) == color_max_copy);
static_assert(min_distance(color::back_far) == min_copy_back &&
              min_distance(color::single_short) == min_copy_back);
static_assert(far_max_back + 1 == farthest_min_back);
static_assert(single_long_max_back + 1 == far_pixel_min_back);
static_assert(max_distance(color::row_short_left) == short_rows &&
              max_distance(color::row_long_left) == long_max_rows &&
              max_distance(color::row_long_right) == long_max_rows);
static_assert(color_max_literal_short + 1 == min_count(color::literal_long) &&
              color_max_repeat_short + 1 == min_count(color::repeat_long));

// A row reference names pixel n - rows * width + shift. Shifts are used only where the named
// pixel lies in the same row as the column above, so that no decoder need agree on what a
// pixel left of the first column or right of the last one is.
inline CodeBytes row_reference(std::size_t back, std::size_t x, std::size_t width) {
    // The row above, the commonest, without a division.
    if (back == width) return code_bytes(color::row_short_same, 1, 1);
    if (back == width + 1 && x > 0) return code_bytes(color::row_short_left, 1, 1);
    if (back + 1 == width && x + 1 < width) return code_bytes(color::row_short_right, 1, 1);
    if (back > (long_max_rows + 1) * width) return {};
    const auto code = [](const CodeForm& short_form, const CodeForm& long_form,
                         std::size_t rows) -> CodeBytes {
        if (distance_fits(short_form, rows)) return code_bytes(short_form, 1, rows);
        if (distance_fits(long_form, rows)) return code_bytes(long_form, 1, rows);
        return {};
    };
    // One division: back = rows * width + rest.
    const std::size_t rows = std::uint32_t(back) / std::uint32_t(width);
    const std::size_t rest = back - rows * width;
    CodeBytes found{};
    if (rest == 0) found = code(color::row_short_same, color::row_long_same, rows);
    if (found.size == 0 && rest == 1 && x > 0) {
        // a pixel left: back = rows * width + 1
        found = code(color::row_short_left, color::row_long_left, rows);
    }
    if (found.size == 0 && rest == width - 1 && x + 1 < width) {
        // a pixel right: back = rows * width - 1
        found = code(color::row_short_right, color::row_long_right, rows + 1);
    }
    return found;
}

// The cheapest code for one pixel copied from `back` (at least 1) before it.
inline CodeBytes single_pixel_code(std::size_t back, std::size_t x, std::size_t width) {
    if (distance_fits(color::single_short, back)) return code_bytes(color::single_short, 1, back);
    const CodeBytes row = row_reference(back, x, width);
    if (row.size == 1) return row;
    if (distance_fits(color::single_long, back)) return code_bytes(color::single_long, 1, back);
    if (distance_fits(color::far_pixel, back)) return code_bytes(color::far_pixel, 1, back);
    if (row.size != 0) return row;
    if (distance_fits(color::back_near, back)) return code_bytes(color::back_near, 1, back);
    if (distance_fits(color::back_far, back)) return code_bytes(color::back_far, 1, back);
    if (distance_fits(color::back_farthest, back)) return code_bytes(color::back_farthest, 1, back);
    return {};
}

// The cheapest code for `count` (1 to 256) pixels copied from `back` before them.
inline CodeBytes copy_code(std::size_t back, std::size_t count, std::size_t x, std::size_t width) {
    if (count == 1) return single_pixel_code(back, x, width);
    if (back < min_copy_back) return {};
    if (back <= near_max_back && count <= near_max_count) {
        return code_bytes(color::back_near, count, back);
    }
    if (back <= far_max_back) return code_bytes(color::back_far, count, back);
    if (back <= farthest_max_back) return code_bytes(color::back_farthest, count, back);
    return {};
}

// The form of a repeat of 2 to 8225 pixels, and of a literal run of 1 to 8224.
constexpr const CodeForm& repeat_form(std::size_t count) {
    return count <= color_max_repeat_short ? color::repeat_short : color::repeat_long;
}
constexpr const CodeForm& literal_form(std::size_t count) {
    return count <= color_max_literal_short ? color::literal_short : color::literal_long;
}

// A repeat's code byte (and L), without the colour bytes that follow.
inline CodeBytes repeat_code(std::size_t count) {
    return code_bytes(repeat_form(count), count);
}
constexpr std::size_t repeat_cost(std::size_t count) {
    return head_bytes(repeat_form(count)) + color::stored_bytes;
}

// The code bytes that open a literal run.
inline CodeBytes literal_code(std::size_t count) {
    return code_bytes(literal_form(count), count);
}
