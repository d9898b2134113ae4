#pragma once

#include "elg/code_form.hpp"

// The colour plane's code table, one row a form, named and laid out as in doc/format.md: the
// code bytes, what the count copies, the count, and the distance in pixels back (rows up for a
// row reference, then a column left or right). A stored pixel is three bytes: blue, green, red.
namespace color {

using enum CodeSource;

inline constexpr CodeForm forms[] = {
    {"literal run, short", 0x00, 0x1F, stream, low_plus(1)},
    {"literal run, long", 0x20, 0x3F, stream, high_over(1, 1, 33)},
    {"repeat, short", 0x40, 0x5F, stored, low_plus(2)},
    {"repeat, long", 0x60, 0x7F, stored, high_over(1, 1, 34)},
    {"back-reference, near", 0x80, 0x8F, back, low_plus(1), operand_plus(1, 2)},
    {"back-reference, far", 0x90, 0x9F, back, operand_plus(2, 1), high_over(1, 1, 2)},
    {"back-reference, farthest", 0xA0, 0xAF, back, operand_plus(3, 1), high_over(1, 2, 4098)},
    {"single pixel, short", 0xB0, 0xB7, back, always(1), low_plus(2)},
    {"single pixel, long", 0xB8, 0xBF, back, always(1), high_over(1, 1, 10)},
    {"row reference, long, same column", 0xC0, 0xC3, rows, always(1), high_over(1, 1, 16)},
    {"row reference, long, left", 0xC4, 0xC7, rows, always(1), high_over(1, 1, 16), -1},
    {"row reference, long, right", 0xC8, 0xCB, rows, always(1), high_over(1, 1, 16), +1},
    {"far pixel reference", 0xCC, 0xCF, back, always(1), high_over(1, 1, 2058)},
    {"row reference, short, same column", 0xD0, 0xDF, rows, always(1), low_plus(1)},
    {"row reference, short, left", 0xE0, 0xEF, rows, always(1), low_plus(1), -1},
    {"row reference, short, right", 0xF0, 0xFE, rows, always(1), low_plus(1), +1},
};
static_assert(covers_every_code(forms));
constexpr std::uint8_t terminator = 0xFF;

constexpr std::size_t stored_bytes = 3;

inline constexpr FormIndex index = index_forms(forms);

// The form of a code byte other than the terminator.
inline constexpr const CodeForm& form_of(std::uint8_t code) {
    return forms[index.of[code]];
}

// The forms by name, each the form of its first code byte.
inline constexpr const CodeForm& literal_short = form_of(0x00);
inline constexpr const CodeForm& literal_long = form_of(0x20);
inline constexpr const CodeForm& repeat_short = form_of(0x40);
inline constexpr const CodeForm& repeat_long = form_of(0x60);
inline constexpr const CodeForm& back_near = form_of(0x80);
inline constexpr const CodeForm& back_far = form_of(0x90);
inline constexpr const CodeForm& back_farthest = form_of(0xA0);
inline constexpr const CodeForm& single_short = form_of(0xB0);
inline constexpr const CodeForm& single_long = form_of(0xB8);
inline constexpr const CodeForm& row_long_same = form_of(0xC0);
inline constexpr const CodeForm& row_long_left = form_of(0xC4);
inline constexpr const CodeForm& row_long_right = form_of(0xC8);
inline constexpr const CodeForm& far_pixel = form_of(0xCC);
inline constexpr const CodeForm& row_short_same = form_of(0xD0);
inline constexpr const CodeForm& row_short_left = form_of(0xE0);
inline constexpr const CodeForm& row_short_right = form_of(0xF0);

}  // namespace color
