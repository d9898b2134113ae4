/*
 * Works out a thumbnail's size and averages the pixels down to it. The caller passes the result of
 * thumbnail_size to shrink_bgra, which divides the source into one box of pixels per output pixel.
 */
#include "wic/thumbnail_size.hpp"

#include <algorithm>

ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t most) {
    if (most == 0 || width == 0 || height == 0) return {};
    if (width <= most && height <= most) return {width, height};
    const std::uint64_t longer = std::max(width, height), shorter = std::min(width, height);
    // Adding half the divisor rounds to nearest: 300 x 200 into 256 gives (200 * 256 + 150) / 300
    // = 171. A 5000 x 1 image would give 0, so 1 is the floor.
    const auto scaled =
        std::uint32_t(std::max<std::uint64_t>(1, (shorter * most + longer / 2) / longer));
    return width >= height ? ThumbnailSize{most, scaled} : ThumbnailSize{scaled, most};
}

std::vector<std::uint8_t> shrink_bgra(const std::vector<std::uint8_t>& bgra, std::uint32_t width,
                                      std::uint32_t height, ThumbnailSize to) {
    if (to.width == width && to.height == height) return bgra;
    std::vector<std::uint8_t> out(std::size_t{to.width} * to.height * 4);
    for (std::uint32_t oy = 0; oy < to.height; ++oy) {
        const std::uint64_t y0 = std::uint64_t{oy} * height / to.height;
        // Each box ends where the next begins: 5 rows shrunk to 2 give rows 0-1 and 2-4. The max
        // keeps a box from being empty, which would make `count` 0.
        const std::uint64_t y1 = std::max(y0 + 1, std::uint64_t{oy + 1} * height / to.height);
        for (std::uint32_t ox = 0; ox < to.width; ++ox) {
            const std::uint64_t x0 = std::uint64_t{ox} * width / to.width;
            const std::uint64_t x1 = std::max(x0 + 1, std::uint64_t{ox + 1} * width / to.width);
            std::uint64_t colour[3] = {}, alpha = 0;
            for (std::uint64_t y = y0; y < y1; ++y) {
                const std::uint8_t* p = bgra.data() + (y * width + x0) * 4;
                for (std::uint64_t x = x0; x < x1; ++x, p += 4) {
                    for (int c = 0; c < 3; ++c)
                        colour[c] += std::uint64_t{p[c]} * p[3];
                    alpha += p[3];
                }
            }
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            std::uint8_t* o = out.data() + (std::size_t{oy} * to.width + ox) * 4;
            // Opaque 200 beside transparent 50 gives (200 * 255 + 127) / 255 = 200, with alpha
            // (255 + 1) / 2 = 128. A wholly transparent box has no weight to divide by and becomes
            // 0.
            for (int c = 0; c < 3; ++c)
                o[c] = alpha == 0 ? 0 : std::uint8_t((colour[c] + alpha / 2) / alpha);
            o[3] = std::uint8_t((alpha + count / 2) / count);
        }
    }
    return out;
}
