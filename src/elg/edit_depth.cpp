// The depth of an edit written over its original: the rule that elgtool, the Python package and
// the page share, so that an edit's alpha is kept or dropped (with a warning) alike everywhere.
#include <cstdint>
#include <limits>

#include "elg/elg.h"

namespace {

constexpr std::uint64_t pixel_bytes = 4;
constexpr std::uint64_t alpha_at = 3;  // the fourth byte of a pixel, in either layout
constexpr std::uint8_t opaque = 0xFF;

// Whether `size` bytes hold `height` rows `stride` apart, the last one unpadded.
bool holds_rows(std::uint64_t size, std::uint32_t width, std::uint32_t height,
                std::uint64_t stride) {
    if (width == 0 || height == 0) return true;
    if (stride < width * pixel_bytes) return false;
    const std::uint64_t rows_before_last = height - 1;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (rows_before_last != 0 && stride > (most - width * pixel_bytes) / rows_before_last)
        return false;
    return size >= stride * rows_before_last + width * pixel_bytes;
}

bool every_pixel_opaque(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                        std::size_t stride) {
    std::uint8_t all = opaque;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x)
            all &= row[x * pixel_bytes + alpha_at];
        if (all != opaque) return false;
    }
    return true;
}

}  // namespace

elg_status elg_edit_depth(const void* pixels, size_t pixels_size, uint32_t width, uint32_t height,
                          size_t stride, const elg_encode_options* options, uint32_t* depth,
                          int* alpha_dropped) {
    const elg_encode_options o = options != nullptr ? *options : elg_encode_options{};
    // The encoder's own checks of the size and options.
    if (depth == nullptr || elg_encode_work_size(width, height, &o) == 0)
        return ELG_INVALID_ARGUMENT;
    if (!holds_rows(pixels_size, width, height, stride)) return ELG_BUFFER_TOO_SMALL;
    const bool empty = std::uint64_t{width} * height == 0;
    if (!empty && pixels == nullptr) return ELG_INVALID_ARGUMENT;
    std::uint32_t chosen = o.depth;
    if (chosen == 0 && (o.like != nullptr || o.like_size != 0)) {
        elg_info original{};
        const elg_status status = elg_read_info(o.like, o.like_size, &original);
        if (status != ELG_OK) return status;
        chosen = original.depth;
    }
    const bool dropped =
        chosen == 24 && !empty &&
        !every_pixel_opaque(static_cast<const std::uint8_t*>(pixels), width, height, stride);
    *depth = chosen;
    if (alpha_dropped != nullptr) *alpha_dropped = dropped ? 1 : 0;
    return ELG_OK;
}
