#include "cli/assemble_image.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t pixel_bytes = 4;

// One row: the pixels copied and, with an alpha row, each fourth byte replaced. Written as plain
// loops that the compiler turns into vector code.
void assemble_row(const std::uint8_t* colour, const std::uint8_t* alpha, std::uint8_t* image,
                  std::size_t width) {
    if (alpha == nullptr) {
        // A plain loop, not memcpy: the rows of both buffers lie at the same offsets within
        // their pages, which sends glibc's string copy down a slow path.
        for (std::size_t i = 0; i < width * pixel_bytes; ++i)
            image[i] = colour[i];
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, colour + x * pixel_bytes, pixel_bytes);
        if constexpr (std::endian::native == std::endian::little) {
            pixel = (pixel & 0x00FFFFFF) | std::uint32_t{alpha[x]} << 24;
        } else {
            pixel = (pixel & 0xFFFFFF00) | alpha[x];
        }
        std::memcpy(image + x * pixel_bytes, &pixel, pixel_bytes);
    }
}

}  // namespace

void assemble_image(std::span<const std::uint8_t> colour, std::span<const std::uint8_t> alpha,
                    std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * pixel_bytes;
    if (row_bytes == 0) return;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* alpha_row = alpha.empty() ? nullptr : alpha.data() + y * width;
        assemble_row(colour.data() + y * row_bytes, alpha_row,
                     image.data() + (height - 1 - y) * row_bytes, width);
    }
}
