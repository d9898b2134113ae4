#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Appends `length` bytes at `dst`, each a copy of the byte `distance` before it, exactly as a
// front-to-back byte loop would. When the distance is shorter than the length the copy reads
// what it has just written, so the last `distance` bytes repeat. The caller has checked that
// `dst - distance` lies in the destination and that `length` bytes fit.
constexpr std::size_t short_copy = 16;

inline void copy_back(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dst - distance;
    if (length <= short_copy) {  // a byte loop beats a call here, whatever the overlap
        for (std::size_t i = 0; i < length; ++i)
            dst[i] = src[i];
        return;
    }
    if (distance >= length) {
        std::memcpy(dst, src, length);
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
