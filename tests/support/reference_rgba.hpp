#pragma once

#include <span>
#include <utility>

#include "elg/elg.h"
#include "support/bytes.hpp"
#include "support/reference_decoder.hpp"

// The image that the reference decoders give for the ELG file `file` (whose header is
// supported): red, green, blue, alpha, rows top-down; a 24-bit image opaque. What the viewers'
// plugins (Qt, ImageMagick, libvips) are held to.
inline Bytes reference_rgba(const Bytes& file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const std::span<const std::uint8_t> payload = info.payload_offset < file.size()
                                                      ? std::span(file).subspan(info.payload_offset)
                                                      : std::span<const std::uint8_t>();
    Bytes image = reference_image(payload, info.width, info.height, info.depth == 32);
    for (std::size_t i = 0; i < image.size(); i += 4) {
        std::swap(image[i], image[i + 2]);
        if (info.depth == 24) image[i + 3] = 0xFF;
    }
    return image;
}
