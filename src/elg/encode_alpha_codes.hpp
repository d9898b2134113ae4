#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/encode_output.hpp"

// The alpha code table as a writer sees it: the cheapest code that copies `count` bytes from
// `distance` back, and the bytes of each form; size 0 where no code says it.

constexpr std::size_t alpha_max_literal_short = 32;
constexpr std::size_t alpha_max_literal = 8224;
constexpr std::size_t alpha_min_repeat = 3;
constexpr std::size_t alpha_max_repeat_short = 34;
constexpr std::size_t alpha_max_repeat = 8226;
constexpr std::size_t alpha_short_max_distance = 32;  // 0xC0: one byte; 0xE0: two bytes
constexpr std::size_t alpha_near_max_count = 17;      // 0x80
constexpr std::size_t alpha_near_max_distance = 257;
constexpr std::size_t alpha_far_min_distance = 3;  // 0x90 counted, 0xA0 three bytes, 0xB0 four
constexpr std::size_t alpha_far_max_distance = 4098;
constexpr std::size_t alpha_far_min_count = 4;  // 0x90
constexpr std::size_t alpha_far_max_count = 259;
constexpr std::size_t alpha_window = alpha_far_max_distance;

// The most bytes one code copies from `distance` back.
constexpr std::size_t alpha_max_copy(std::size_t distance) {
    if (distance <= 1) return 1;
    if (distance == 2) return alpha_near_max_count;
    return distance <= alpha_far_max_distance ? alpha_far_max_count : 0;
}

inline CodeBytes alpha_copy_code(std::size_t distance, std::size_t count) {
    const auto far_d = [&](unsigned code) {
        const std::size_t v = distance - alpha_far_min_distance;
        return CodeBytes{2, {std::uint8_t(code | (v >> 8)), std::uint8_t(v), 0, 0}};
    };
    if (distance == 0 || count == 0) return {};
    if (count == 1) {
        if (distance <= alpha_short_max_distance) return {1, {std::uint8_t(0xC0 | (distance - 1))}};
        return {};
    }
    if (count == 2 && distance >= 2 && distance <= alpha_short_max_distance) {
        return {1, {std::uint8_t(0xE0 | (distance - 2))}};
    }
    if (distance >= 2 && distance <= alpha_near_max_distance && count <= alpha_near_max_count) {
        return {2, {std::uint8_t(0x80 | (count - 2)), std::uint8_t(distance - 2), 0, 0}};
    }
    if (distance < alpha_far_min_distance || distance > alpha_far_max_distance) return {};
    if (count == 3) return far_d(0xA0);
    if (count == 4) return far_d(0xB0);
    if (count < alpha_far_min_count || count > alpha_far_max_count) return {};
    CodeBytes code = far_d(0x90);
    code.size = 3;
    code.b[2] = std::uint8_t(count - alpha_far_min_count);
    return code;
}

// A repeat of 3 to 8226 bytes of `value`.
inline CodeBytes alpha_repeat_code(std::size_t count, std::uint8_t value) {
    if (count <= alpha_max_repeat_short) return {2, {std::uint8_t(0x40 | (count - 3)), value}};
    return {3, {std::uint8_t(0x60 | ((count - 35) >> 8)), std::uint8_t(count - 35), value}};
}

// The code bytes that open a literal run of 1 to 8224 bytes.
inline CodeBytes alpha_literal_code(std::size_t count) {
    if (count <= alpha_max_literal_short) return {1, {std::uint8_t(count - 1)}};
    return {2, {std::uint8_t(0x20 | ((count - 33) >> 8)), std::uint8_t(count - 33)}};
}
