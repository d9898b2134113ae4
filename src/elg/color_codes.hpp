#pragma once

#include "elg/code_form.hpp"

// The colour plane's code table, one row a form, named and laid out as in doc/format.md. Counts
// and distances are in pixels; a stored value is three bytes (blue, green, red).
namespace color {

constexpr CodeForm literal_short{0x00, 0x1F, CodeSource::stream, low_bits_plus(1), {}, 0};
constexpr CodeForm literal_long{0x20, 0x3F, CodeSource::stream, high_over(1, 1, 33), {}, 0};
constexpr CodeForm repeat_short{0x40, 0x5F, CodeSource::stored, low_bits_plus(2), {}, 0};
constexpr CodeForm repeat_long{0x60, 0x7F, CodeSource::stored, high_over(1, 1, 34), {}, 0};
constexpr CodeForm back_near{0x80, 0x8F, CodeSource::back, low_bits_plus(1), operand_plus(1, 2), 0};
constexpr CodeForm back_far{0x90, 0x9F, CodeSource::back, operand_plus(2, 1), high_over(1, 1, 2),
                            0};
constexpr CodeForm back_farthest{
    0xA0, 0xAF, CodeSource::back, operand_plus(3, 1), high_over(1, 2, 4098), 0};
constexpr CodeForm single_short{0xB0, 0xB7, CodeSource::back, always(1), low_bits_plus(2), 0};
constexpr CodeForm single_long{0xB8, 0xBF, CodeSource::back, always(1), high_over(1, 1, 10), 0};
constexpr CodeForm row_long_same{0xC0, 0xC3, CodeSource::rows, always(1), high_over(1, 1, 16), 0};
constexpr CodeForm row_long_left{0xC4, 0xC7, CodeSource::rows, always(1), high_over(1, 1, 16), -1};
constexpr CodeForm row_long_right{0xC8, 0xCB, CodeSource::rows, always(1), high_over(1, 1, 16), 1};
constexpr CodeForm far_pixel{0xCC, 0xCF, CodeSource::back, always(1), high_over(1, 1, 2058), 0};
constexpr CodeForm row_short_same{0xD0, 0xDF, CodeSource::rows, always(1), low_bits_plus(1), 0};
constexpr CodeForm row_short_left{0xE0, 0xEF, CodeSource::rows, always(1), low_bits_plus(1), -1};
constexpr CodeForm row_short_right{0xF0, 0xFE, CodeSource::rows, always(1), low_bits_plus(1), 1};
constexpr std::uint8_t terminator = 0xFF;

constexpr CodeForm forms[] = {literal_short, literal_long,   repeat_short,   repeat_long,
                              back_near,     back_far,       back_farthest,  single_short,
                              single_long,   row_long_same,  row_long_left,  row_long_right,
                              far_pixel,     row_short_same, row_short_left, row_short_right};
static_assert(covers_every_code(forms));

constexpr std::size_t stored_bytes = 3;  // a literal or repeated pixel: blue, green, red

constexpr FormIndex index = index_forms(forms);

// The form of a code byte other than the terminator.
constexpr const CodeForm& form_of(std::uint8_t code) {
    return forms[index.of[code]];
}

}  // namespace color
