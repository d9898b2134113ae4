#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A fuzz input for a decoder: the leading bytes set the destination's shape (for the colour plane
// a 2-byte width, then for both a 2-byte size and a scale byte), the rest is the stream. A scale
// from 0xF0 up multiplies the size by 2 to 2^16, so that planes of megapixels turn up now and
// then while most stay small and quick.
struct DecoderInput {
    std::uint32_t width;
    std::size_t size;  // destination units: pixels or bytes
    std::span<const std::uint8_t> stream;
};

inline DecoderInput split_input(const std::uint8_t* data, std::size_t size, bool with_width,
                                std::size_t largest) {
    std::size_t at = 0;
    const auto take = [&](int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes && at < size; ++i)
            v |= std::uint32_t(data[at++]) << (8 * i);
        return v;
    };
    DecoderInput in{};
    in.width = with_width ? take(2) : 0;
    std::size_t units = take(2);
    const std::uint32_t scale = take(1);
    if (scale >= 0xF0) units <<= (scale - 0xEF);
    in.size = units % (largest + 1);
    in.stream = std::span<const std::uint8_t>(data + at, size - at);
    return in;
}
