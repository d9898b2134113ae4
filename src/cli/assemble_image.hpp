#pragma once

#include <cstdint>
#include <span>

// Builds the bottom-up image: the rows of `colour` (4-byte pixels, top to bottom) in reverse
// order and, when `alpha` is not empty, its bytes in the fourth byte of each pixel.
// `colour` and `image` hold width * height * 4 bytes; `alpha` holds width * height or none.
void assemble_image(std::span<const std::uint8_t> colour, std::span<const std::uint8_t> alpha,
                    std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height);
