#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "support/bytes.hpp"

// Images for the encoder's tests: BGRA, top-down, rows of width * 4 bytes.
struct TestImage {
    std::string name;
    std::uint32_t width, height;
    Bytes pixels;
};

inline void set_pixel(TestImage& im, std::size_t i, std::uint32_t bgr, std::uint8_t alpha) {
    im.pixels[i * 4] = std::uint8_t(bgr);
    im.pixels[i * 4 + 1] = std::uint8_t(bgr >> 8);
    im.pixels[i * 4 + 2] = std::uint8_t(bgr >> 16);
    im.pixels[i * 4 + 3] = alpha;
}

// Encodes with buffers of exact length (pixels, work and an output of the bound, then the
// file cut to its size), so that AddressSanitizer sees any access outside them.
struct Encoded {
    elg_status status;
    Bytes file;
};

inline Encoded encode_image(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
                            std::size_t stride, const elg_encode_options& options) {
    std::vector<std::uint8_t> work(elg_encode_work_size(width, height, &options));
    Bytes out(elg_encode_bound(width, height, &options));
    std::size_t size = 0;
    const elg_status status = elg_encode(
        pixels.empty() ? nullptr : pixels.data(), pixels.size(), width, height, stride, &options,
        work.empty() ? nullptr : work.data(), work.size(), out.data(), out.size(), &size);
    out.resize(status == ELG_OK ? size : 0);
    return {status, out};
}
