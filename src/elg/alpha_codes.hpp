#pragma once

#include "elg/code_form.hpp"

// The alpha plane's code table, one row a form, named and laid out as in doc/format.md: the
// code bytes, what the count copies, the count, and the distance in bytes back. A stored value
// is one byte: a literal byte, or a repeat's V.
namespace alpha {

using enum CodeSource;

inline constexpr CodeForm forms[] = {
    {"literal run, short", 0x00, 0x1F, stream, low_plus(1)},
    {"literal run, long", 0x20, 0x3F, stream, high_over(1, 1, 33)},
    {"repeat, short", 0x40, 0x5F, stored, low_plus(3)},
    {"repeat, long", 0x60, 0x7F, stored, high_over(1, 1, 35)},
    {"back-reference, near", 0x80, 0x8F, back, low_plus(2), operand_plus(1, 2)},
    {"back-reference, far, counted", 0x90, 0x9F, back, operand_plus(2, 4), high_over(1, 1, 3)},
    {"back-reference, far, three bytes", 0xA0, 0xAF, back, always(3), high_over(1, 1, 3)},
    {"back-reference, far, four bytes", 0xB0, 0xBF, back, always(4), high_over(1, 1, 3)},
    {"short reference, one byte", 0xC0, 0xDF, back, always(1), low_plus(1)},
    {"short reference, two bytes", 0xE0, 0xFE, back, always(2), low_plus(2)},
};
static_assert(covers_every_code(forms));
constexpr std::uint8_t terminator = 0xFF;

constexpr std::size_t stored_bytes = 1;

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
inline constexpr const CodeForm& far_counted = form_of(0x90);
inline constexpr const CodeForm& far_three = form_of(0xA0);
inline constexpr const CodeForm& far_four = form_of(0xB0);
inline constexpr const CodeForm& short_one = form_of(0xC0);
inline constexpr const CodeForm& short_two = form_of(0xE0);

}  // namespace alpha
