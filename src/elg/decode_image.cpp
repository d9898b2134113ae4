#include "elg/decode_image.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "elg/alpha_plane.hpp"
#include "elg/color_plane.hpp"

namespace {

constexpr std::size_t pixel_bytes = 4;
constexpr std::uint32_t with_alpha_plane = 32;
// Bottom-up rows are swapped in place through a stack block of this many pixels.
constexpr std::size_t swap_block_pixels = 1024;

bool has_alpha_plane(const ElgHeader& header) {
    return header.depth == with_alpha_plane;
}

// Rows whose stride is not their width need the colour plane decoded apart from the pixels.
bool rows_padded(const ElgHeader& header, std::uint64_t stride) {
    return header.width != 0 && header.height > 1 && stride != header.width * pixel_bytes;
}

// One row as it leaves: each alpha byte, when there is an alpha plane, in byte 3 of its pixel.
// The colour decoder has already put the pixels in the target's byte order. `dst` may be `src`:
// each pixel is read whole before it is written. Pixels are moved as 4-byte words, which the
// vectoriser handles far better than single bytes.
template <bool Alpha>
void finish_row(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha,
                std::size_t width) {
    if constexpr (!Alpha) {
        std::memmove(dst, src, width * pixel_bytes);
    } else {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, src + 4 * x, sizeof p);
            if constexpr (std::endian::native == std::endian::little) {
                p = (p & 0x00FFFFFF) | std::uint32_t{alpha[x]} << 24;
            } else {
                p = (p & 0xFFFFFF00) | alpha[x];
            }
            std::memcpy(dst + 4 * x, &p, sizeof p);
        }
    }
}

struct RowFinisher {
    const std::uint8_t* alpha;  // the alpha plane, or null

    void operator()(std::uint8_t* dst, const std::uint8_t* src, std::size_t y, std::size_t x,
                    std::size_t width, std::size_t plane_width) const {
        if (alpha) {
            finish_row<true>(dst, src, alpha + y * plane_width + x, width);
        } else if (dst != src) {
            finish_row<false>(dst, src, nullptr, width);
        }
    }
};

// Finishes the rows of a tight image where the colour decoder left them, swapping row y with
// row height - 1 - y for bottom-up output.
void finish_in_place(std::uint8_t* pixels, std::size_t width, std::size_t height,
                     const RowFinisher& finish, bool bottom_up) {
    const std::size_t row_bytes = width * pixel_bytes;
    if (height == 0) return;
    if (!bottom_up) {  // rows back to back, as the alpha plane's: one pass over them all
        finish(pixels, pixels, 0, 0, width * height, width);
        return;
    }
    std::uint8_t block[swap_block_pixels * pixel_bytes];
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* upper = pixels + top * row_bytes;
        std::uint8_t* lower = pixels + bottom * row_bytes;
        for (std::size_t x = 0; x < width; x += swap_block_pixels) {
            const std::size_t n = std::min(swap_block_pixels, width - x);
            const std::size_t at = x * pixel_bytes;
            finish(block, upper + at, top, x, n, width);
            finish(upper + at, lower + at, bottom, x, n, width);
            std::memcpy(lower + at, block, n * pixel_bytes);
        }
    }
    if (height % 2 == 1) {
        std::uint8_t* middle = pixels + (height / 2) * row_bytes;
        finish(middle, middle, height / 2, 0, width, width);
    }
}

}  // namespace

std::uint64_t decode_work_size(const ElgHeader& header, std::uint64_t stride) {
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    const std::uint64_t alpha = has_alpha_plane(header) ? pixels : 0;
    return alpha + (rows_padded(header, stride) ? pixels * pixel_bytes : 0);
}

ImageEnd decode_image(std::span<const std::uint8_t> payload, const ElgHeader& header,
                      const PixelTarget& target) {
    const std::size_t width = header.width, height = header.height;
    const std::size_t pixels = width * height;
    const std::size_t row_bytes = width * pixel_bytes;
    const bool padded = rows_padded(header, target.stride);

    // A tight image is decoded where it ends up; padded rows need the colour plane in work.
    std::span<std::uint8_t> colour = padded ? target.work.first(pixels * pixel_bytes)
                                            : target.pixels.first(pixels * pixel_bytes);
    const PixelOrder order = target.rgba ? PixelOrder::rgba : PixelOrder::bgra;
    ImageEnd end{decode_color_plane(payload, colour, header.width, order), {}, 0};
    std::fill(colour.begin() + end.color.written * pixel_bytes, colour.end(), 0);

    const std::uint8_t* alpha = nullptr;
    if (has_alpha_plane(header)) {
        std::span<std::uint8_t> plane =
            target.work.subspan(padded ? pixels * pixel_bytes : 0, pixels);
        end.alpha_start = alpha_stream_start(end.color);
        const std::span<const std::uint8_t> stream = end.alpha_start < payload.size()
                                                         ? payload.subspan(end.alpha_start)
                                                         : std::span<const std::uint8_t>{};
        end.alpha = decode_alpha_plane(stream, plane);
        std::fill(plane.begin() + end.alpha.written, plane.end(), 0);
        alpha = plane.data();
    }

    const RowFinisher finish{alpha};
    if (padded) {
        for (std::size_t y = 0; y < height; ++y) {
            const std::size_t row = target.bottom_up ? height - 1 - y : y;
            finish(target.pixels.data() + row * target.stride, colour.data() + y * row_bytes, y, 0,
                   width, width);
        }
    } else if (alpha || target.bottom_up) {
        finish_in_place(colour.data(), width, height, finish, target.bottom_up);
    }
    return end;
}
