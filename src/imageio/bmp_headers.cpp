#include "imageio/bmp_headers.hpp"

#include <cstddef>

#include "imageio/put_le.hpp"

namespace {

constexpr std::uint32_t info_header_size = 40;

void put16(BitmapHeaders& h, std::size_t at, std::uint32_t value) {
    put_le16(h.data() + at, value);
}

void put32(BitmapHeaders& h, std::size_t at, std::uint32_t value) {
    put_le32(h.data() + at, value);
}

}  // namespace

BitmapHeaders bitmap_headers(std::uint64_t length, std::uint32_t width, std::uint32_t height,
                             std::uint32_t bytes_per_pixel) {
    BitmapHeaders h{};  // every field not set below is 0
    h[0] = 'B';
    h[1] = 'M';
    put32(h, 2, static_cast<std::uint32_t>(length + bitmap_header_size));  // bfSize
    put32(h, 10, bitmap_header_size);                                      // bfOffBits
    put32(h, 14, info_header_size);                                        // biSize
    put32(h, 18, width);                                                   // biWidth
    put32(h, 22, height);               // biHeight, positive: the bottom row comes first
    put16(h, 26, 1);                    // biPlanes
    put16(h, 28, 8 * bytes_per_pixel);  // biBitCount; biCompression 0 is BI_RGB
    return h;
}
