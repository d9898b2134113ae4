#include "cli/assemble_image.hpp"

#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t pixel_bytes = 4;
constexpr std::size_t alpha_byte = 3;

}  // namespace

void assemble_image(std::span<const std::uint8_t> colour, std::span<const std::uint8_t> alpha,
                    std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * pixel_bytes;
    if (row_bytes == 0) return;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = colour.data() + y * row_bytes;
        std::uint8_t* dst = image.data() + (height - 1 - y) * row_bytes;
        std::memcpy(dst, src, row_bytes);
        if (alpha.empty()) continue;
        const std::uint8_t* a = alpha.data() + y * std::size_t{width};
        for (std::size_t x = 0; x < width; ++x)
            dst[x * pixel_bytes + alpha_byte] = a[x];
    }
}
