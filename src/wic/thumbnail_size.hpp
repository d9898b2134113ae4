#pragma once

#include <cstdint>
#include <vector>

// The size of the thumbnail of a `width` x `height` image that fits in `most` x `most`: the
// image's own size when it fits (never larger), else its longer side `most` and the shorter
// side in proportion, rounded, at least 1.
struct ThumbnailSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t most);

// `bgra` (straight alpha, `width` x `height`) shrunk to `to`, each pixel the average of the
// source pixels its box covers, colours weighted by their alpha so that transparent pixels lend
// no colour; when `to` is the image's own size, the pixels as they are.
std::vector<std::uint8_t> shrink_bgra(const std::vector<std::uint8_t>& bgra, std::uint32_t width,
                                      std::uint32_t height, ThumbnailSize to);
