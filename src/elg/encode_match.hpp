#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How many units from `i` on equal those from `j` on, up to `limit`, compared eight bytes at a
// time. `j` may lie just before `i` (j = i - 1 measures a run). T is a pixel word or a byte.
template <typename T>
std::size_t match_length(const T* p, std::size_t i, std::size_t j, std::size_t limit) {
    constexpr std::size_t per_word = sizeof(std::uint64_t) / sizeof(T);
    std::size_t k = 0;
    while (k + per_word <= limit) {
        std::uint64_t a, b;
        std::memcpy(&a, p + i + k, sizeof a);
        std::memcpy(&b, p + j + k, sizeof b);
        if (a != b) {
            const std::uint64_t diff = a ^ b;
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                       : std::countl_zero(diff);
            return k + std::size_t(bit) / (8 * sizeof(T));
        }
        k += per_word;
    }
    while (k < limit && p[i + k] == p[j + k])
        ++k;
    return k;
}
