#pragma once

#include "elg/code_form.hpp"

// The alpha plane's code table, one row a form, named and laid out as in doc/format.md. Counts
// and distances are in bytes; a stored value is one byte (a repeat's V).
namespace alpha {

constexpr CodeForm literal_short{0x00, 0x1F, CodeSource::stream, low_bits_plus(1), {}, 0};
constexpr CodeForm literal_long{0x20, 0x3F, CodeSource::stream, high_over(1, 1, 33), {}, 0};
constexpr CodeForm repeat_short{0x40, 0x5F, CodeSource::stored, low_bits_plus(3), {}, 0};
constexpr CodeForm repeat_long{0x60, 0x7F, CodeSource::stored, high_over(1, 1, 35), {}, 0};
constexpr CodeForm back_near{0x80, 0x8F, CodeSource::back, low_bits_plus(2), operand_plus(1, 2), 0};
constexpr CodeForm far_counted{0x90, 0x9F, CodeSource::back, operand_plus(2, 4), high_over(1, 1, 3),
                               0};
constexpr CodeForm far_three{0xA0, 0xAF, CodeSource::back, always(3), high_over(1, 1, 3), 0};
constexpr CodeForm far_four{0xB0, 0xBF, CodeSource::back, always(4), high_over(1, 1, 3), 0};
constexpr CodeForm short_one{0xC0, 0xDF, CodeSource::back, always(1), low_bits_plus(1), 0};
constexpr CodeForm short_two{0xE0, 0xFE, CodeSource::back, always(2), low_bits_plus(2), 0};
constexpr std::uint8_t terminator = 0xFF;

constexpr CodeForm forms[] = {literal_short, literal_long, repeat_short, repeat_long, back_near,
                              far_counted,   far_three,    far_four,     short_one,   short_two};
static_assert(covers_every_code(forms));

constexpr std::size_t stored_bytes = 1;

constexpr FormIndex index = index_forms(forms);

// The form of a code byte other than the terminator.
constexpr const CodeForm& form_of(std::uint8_t code) {
    return forms[index.of[code]];
}

}  // namespace alpha
