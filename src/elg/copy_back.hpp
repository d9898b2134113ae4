#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies `length` bytes (at most 16) from `src` to `dst` as two moves that may overlap each
// other, every load before any store: right when the source ends at or before `dst`, or does not
// meet it. Nothing past dst + length is written.
inline void move_short(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
    if (length >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + length - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + length - 8, &b, 8);
    } else if (length >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + length - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + length - 4, &b, 4);
    } else if (length > 0) {  // 1 to 3: first, middle and last byte, all read first
        const std::uint8_t a = src[0], b = src[length / 2], c = src[length - 1];
        dst[0] = a;
        dst[length / 2] = b;
        dst[length - 1] = c;
    }
}

// Appends `length` bytes at `dst`, each a copy of the byte `distance` before it, exactly as a
// front-to-back byte loop would. When the distance is shorter than the length the copy reads
// what it has just written, so the last `distance` bytes repeat. The caller has checked that
// `dst - distance` lies in the destination and that `length` bytes fit.
constexpr std::size_t short_copy = 16;

inline void copy_back(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= length) {
        if (length <= short_copy) {
            move_short(dst, src, length);
        } else {
            std::memcpy(dst, src, length);
        }
        return;
    }
    if (length <= short_copy) {  // a byte loop beats a call here
        for (std::size_t i = 0; i < length; ++i)
            dst[i] = src[i];
        return;
    }
    // Overlap: [src, dst + done) is periodic with period `distance`, and `done` stays a multiple
    // of it, so each pass may copy that whole span again, doubling what is available.
    std::size_t done = 0;
    while (done < length) {
        const std::size_t chunk = std::min(distance + done, length - done);
        std::memcpy(dst + done, src, chunk);
        done += chunk;
    }
}
