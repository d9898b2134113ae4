#include "imageio/bmp5_headers.hpp"

#include <cstddef>

#include "imageio/put_le.hpp"

namespace {

constexpr std::uint32_t file_header_size = 14;
constexpr std::uint32_t v5_header_size = 124;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t lcs_srgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t lcs_gm_images = 4;      // perceptual rendering intent

void put16(BitmapV5Headers& h, std::size_t at, std::uint32_t value) {
    put_le16(h.data() + at, value);
}

void put32(BitmapV5Headers& h, std::size_t at, std::uint32_t value) {
    put_le32(h.data() + at, value);
}

}  // namespace

BitmapV5Headers bitmap_v5_headers(std::uint64_t length, std::uint32_t width, std::uint32_t height) {
    BitmapV5Headers h{};  // every field not set below is 0
    h[0] = 'B';
    h[1] = 'M';
    put32(h, 2, static_cast<std::uint32_t>(length + bitmap_v5_header_size));  // bfSize
    put32(h, 10, bitmap_v5_header_size);                                      // bfOffBits
    constexpr std::size_t v5 = file_header_size;
    put32(h, v5 + 0, v5_header_size);
    put32(h, v5 + 4, width);
    put32(h, v5 + 8, height);  // positive: the bottom row comes first
    put16(h, v5 + 12, 1);      // planes
    put16(h, v5 + 14, 32);     // bits per pixel
    put32(h, v5 + 16, bi_bitfields);
    put32(h, v5 + 20, static_cast<std::uint32_t>(length));  // image size
    put32(h, v5 + 40, 0x00FF0000);                          // red mask
    put32(h, v5 + 44, 0x0000FF00);                          // green mask
    put32(h, v5 + 48, 0x000000FF);                          // blue mask
    put32(h, v5 + 52, 0xFF000000);                          // alpha mask
    put32(h, v5 + 56, lcs_srgb);
    put32(h, v5 + 108, lcs_gm_images);
    return h;
}
