/*
 * Chooses codes for the alpha stream by count and distance, with every limit derived from the code
 * table at compile time and the static_asserts pinning the relations the branches rely on. The
 * copy chooser tries the short forms, then the near one, then the far ones, and answers size 0
 * when none fits, so its callers must test the size. The repeat and literal choosers make no such
 * test: their callers must keep the count in range.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/alpha_codes.hpp"
#include "elg/encode_output.hpp"

// The alpha code table (alpha_codes.hpp) as a writer sees it: the cheapest code that copies
// `count` bytes from `distance` back, and the ranges of each form; size 0 where no code says it.

constexpr std::size_t alpha_max_literal_short = max_count(alpha::literal_short);
constexpr std::size_t alpha_max_literal = max_count(alpha::literal_long);
constexpr std::size_t alpha_min_repeat = min_count(alpha::repeat_short);
constexpr std::size_t alpha_max_repeat_short = max_count(alpha::repeat_short);
constexpr std::size_t alpha_max_repeat = max_count(alpha::repeat_long);
constexpr std::size_t alpha_short_max_distance = max_distance(alpha::short_one);  // and two
constexpr std::size_t alpha_near_min_distance = min_distance(alpha::back_near);
constexpr std::size_t alpha_near_max_count = max_count(alpha::back_near);
constexpr std::size_t alpha_near_max_distance = max_distance(alpha::back_near);
constexpr std::size_t alpha_far_min_distance = min_distance(alpha::far_counted);  // and 3, 4
constexpr std::size_t alpha_far_max_distance = max_distance(alpha::far_counted);
constexpr std::size_t alpha_far_min_count = min_count(alpha::far_counted);
constexpr std::size_t alpha_far_max_count = max_count(alpha::far_counted);
constexpr std::size_t alpha_window = alpha_far_max_distance;

// What the choices below take for granted of the table.
static_assert(max_distance(alpha::short_two) == alpha_short_max_distance &&
              min_distance(alpha::short_two) == alpha_near_min_distance);
// The one-byte and two-byte branches pass these counts as constants, so the forms must mean
// exactly that.
static_assert(min_count(alpha::short_one) == 1 && min_count(alpha::short_two) == 2);
static_assert(min_distance(alpha::far_three) == alpha_far_min_distance &&
              min_distance(alpha::far_four) == alpha_far_min_distance &&
              max_distance(alpha::far_three) == alpha_far_max_distance &&
              max_distance(alpha::far_four) == alpha_far_max_distance);
// A count of 4 fits both far_four and far_counted, so the order of the tests in alpha_copy_code
// decides which is used.
static_assert(min_count(alpha::far_three) == 3 && min_count(alpha::far_four) == 4 &&
              alpha_far_min_count == 4);
// Each long form starts one past the end of its short form, so a single comparison picks between
// them and no count falls in a gap.
static_assert(alpha_max_literal_short + 1 == min_count(alpha::literal_long) &&
              alpha_max_repeat_short + 1 == min_count(alpha::repeat_long));

// The most bytes one code copies from `distance` back.
constexpr std::size_t alpha_max_copy(std::size_t distance) {
    // This is an upper bound, not a promise for each smaller count: a distance that only the far
    // forms reach has no code for 2 bytes, though it has for 3.
    if (distance < alpha_near_min_distance) return min_count(alpha::short_one);
    if (distance < alpha_far_min_distance) return alpha_near_max_count;
    return distance <= alpha_far_max_distance ? alpha_far_max_count : 0;
}

inline CodeBytes alpha_copy_code(std::size_t distance, std::size_t count) {
    if (distance == 0 || count == 0) return {};
    if (count == 1) {
        if (distance_fits(alpha::short_one, distance))
            return code_bytes(alpha::short_one, 1, distance);
        return {};
    }
    // A pair too close for short_two falls through to the end and gets no code, as back_near
    // starts at the same distance.
    if (count == 2 && distance_fits(alpha::short_two, distance)) {
        return code_bytes(alpha::short_two, 2, distance);
    }
    if (distance >= alpha_near_min_distance && distance <= alpha_near_max_distance &&
        count <= alpha_near_max_count) {
        return code_bytes(alpha::back_near, count, distance);
    }
    if (distance < alpha_far_min_distance || distance > alpha_far_max_distance) return {};
    if (count == 3) return code_bytes(alpha::far_three, 3, distance);
    if (count == 4) return code_bytes(alpha::far_four, 4, distance);
    // With 3 and 4 already answered, the lower bound turns away a count of 2.
    if (count < alpha_far_min_count || count > alpha_far_max_count) return {};
    return code_bytes(alpha::far_counted, count, distance);
}

// A repeat of 3 to 8226 bytes of `value`.
inline CodeBytes alpha_repeat_code(std::size_t count, std::uint8_t value) {
    CodeBytes code = code_bytes(
        count <= alpha_max_repeat_short ? alpha::repeat_short : alpha::repeat_long, count);
    // The repeated byte follows the count bytes and is included in size, so the result is the
    // whole code.
    code.b[code.size++] = value;
    return code;
}

// The code bytes that open a literal run of 1 to 8224 bytes.
inline CodeBytes alpha_literal_code(std::size_t count) {
    // The literal bytes themselves are not included; the caller must write `count` of them
    // straight after.
    return code_bytes(count <= alpha_max_literal_short ? alpha::literal_short : alpha::literal_long,
                      count);
}
