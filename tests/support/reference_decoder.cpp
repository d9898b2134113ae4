#include "support/reference_decoder.hpp"

namespace {

// Byte i of the code that starts at `at`, or a note that the stream has no such byte.
struct Operands {
    std::span<const std::uint8_t> stream;
    std::size_t at;
    bool missing = false;
    unsigned operator()(std::size_t i) {
        if (at + i >= stream.size()) {
            missing = true;
            return 0;
        }
        return stream[at + i];
    }
};

}  // namespace

std::size_t reference_color_plane(std::span<const std::uint8_t> stream,
                                  std::span<std::uint8_t> plane, std::uint32_t width) {
    const std::int64_t total = std::int64_t(plane.size() / 4);
    const std::int64_t w = width;
    std::size_t r = 0;   // read position
    std::int64_t n = 0;  // pixels written
    while (r < stream.size() && n < total) {
        const unsigned c = stream[r];
        if (c == 0xFF) {  // terminator
            r += 1;
            break;
        }
        Operands op{stream, r};
        const unsigned lo5 = c & 0x1F, lo4 = c & 0x0F, lo3 = c & 0x07, lo2 = c & 0x03;
        std::int64_t count = 1;
        std::size_t size = 1;     // stream bytes of the code
        std::size_t colours = 0;  // offset of the colour bytes, 0 for copies
        bool repeat = false;
        std::int64_t source = -1;  // first pixel copied, for copies
        if (c <= 0x1F) {           // literal run, short
            count = lo5 + 1;
            colours = 1;
            size = 1 + 3 * std::size_t(count);
        } else if (c <= 0x3F) {  // literal run, long: L
            count = lo5 * 256 + op(1) + 33;
            colours = 2;
            size = 2 + 3 * std::size_t(count);
        } else if (c <= 0x5F) {  // repeat, short
            count = lo5 + 2;
            colours = 1;
            repeat = true;
            size = 4;
        } else if (c <= 0x7F) {  // repeat, long: L
            count = lo5 * 256 + op(1) + 34;
            colours = 2;
            repeat = true;
            size = 5;
        } else if (c <= 0x8F) {  // back-reference, near: D
            count = lo4 + 1;
            source = n - (op(1) + 2);
            size = 2;
        } else if (c <= 0x9F) {  // back-reference, far: D, N
            source = n - (lo4 * 256 + op(1) + 2);
            count = op(2) + 1;
            size = 3;
        } else if (c <= 0xAF) {  // back-reference, farthest: D1, D0, N
            source = n - (std::int64_t(lo4) * 65536 + op(1) * 256 + op(2) + 4098);
            count = op(3) + 1;
            size = 4;
        } else if (c <= 0xB7) {  // back-reference, single, short
            source = n - (lo3 + 2);
        } else if (c <= 0xBF) {  // back-reference, single, long: D
            source = n - (lo3 * 256 + op(1) + 10);
            size = 2;
        } else if (c <= 0xC3) {  // row reference, long, same column: K
            source = n - (lo2 * 256 + op(1) + 16) * w;
            size = 2;
        } else if (c <= 0xC7) {  // row reference, long, left: K
            source = n - (lo2 * 256 + op(1) + 16) * w - 1;
            size = 2;
        } else if (c <= 0xCB) {  // row reference, long, right: K
            source = n - (lo2 * 256 + op(1) + 16) * w + 1;
            size = 2;
        } else if (c <= 0xCF) {  // far pixel reference: D
            source = n - (lo2 * 256 + op(1) + 2058);
            size = 2;
        } else if (c <= 0xDF) {  // row reference, short, same column
            source = n - (lo4 + 1) * w;
        } else if (c <= 0xEF) {  // row reference, short, left
            source = n - (lo4 + 1) * w - 1;
        } else {  // row reference, short, right
            source = n - (lo4 + 1) * w + 1;
        }
        const bool copy = colours == 0;
        if (op.missing || r + size > stream.size()) break;  // cut off
        if (copy && (source < 0 || source >= n)) break;     // names an unwritten pixel

        for (std::int64_t j = 0; j < count && n < total; ++j, ++n) {
            for (std::size_t b = 0; b < 4; ++b) {
                std::uint8_t value = 0;
                if (copy) {
                    value = plane[std::size_t(source + j) * 4 + b];
                } else if (b == 3) {
                    value = 0xFF;
                } else {
                    value = stream[r + colours + (repeat ? 0 : 3 * std::size_t(j)) + b];
                }
                plane[std::size_t(n) * 4 + b] = value;
            }
        }
        r += size;
    }
    return r + 1;
}

void reference_alpha_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> alpha) {
    std::size_t r = 0;  // read position
    std::size_t n = 0;  // bytes written
    while (r < stream.size() && n < alpha.size()) {
        const unsigned c = stream[r];
        if (c == 0xFF) break;  // terminator
        Operands op{stream, r};
        const unsigned lo5 = c & 0x1F, lo4 = c & 0x0F;
        std::size_t count = 0;
        std::size_t size = 1;
        std::size_t literal = 0;  // offset of the literal bytes, 0 when none
        int value = -1;           // the repeated byte
        std::size_t distance = 0;
        if (c <= 0x1F) {  // literal run, short
            count = lo5 + 1;
            literal = 1;
            size = 1 + count;
        } else if (c <= 0x3F) {  // literal run, long: L
            count = lo5 * 256 + op(1) + 33;
            literal = 2;
            size = 2 + count;
        } else if (c <= 0x5F) {  // repeat, short: V
            count = lo5 + 3;
            value = int(op(1));
            size = 2;
        } else if (c <= 0x7F) {  // repeat, long: L, V
            count = lo5 * 256 + op(1) + 35;
            value = int(op(2));
            size = 3;
        } else if (c <= 0x8F) {  // back-reference, near: D
            count = lo4 + 2;
            distance = op(1) + 2;
            size = 2;
        } else if (c <= 0x9F) {  // back-reference, far, counted: D, N
            distance = lo4 * 256 + op(1) + 3;
            count = op(2) + 4;
            size = 3;
        } else if (c <= 0xAF) {  // back-reference, far, three bytes: D
            distance = lo4 * 256 + op(1) + 3;
            count = 3;
            size = 2;
        } else if (c <= 0xBF) {  // back-reference, far, four bytes: D
            distance = lo4 * 256 + op(1) + 3;
            count = 4;
            size = 2;
        } else if (c <= 0xDF) {  // short back-reference, one byte
            distance = lo5 + 1;
            count = 1;
        } else {  // short back-reference, two bytes
            distance = lo5 + 2;
            count = 2;
        }
        if (op.missing || r + size > stream.size()) break;  // cut off
        const bool copy = literal == 0 && value < 0;
        if (copy && distance > n) break;  // reaches before the start

        for (std::size_t j = 0; j < count && n < alpha.size(); ++j, ++n) {
            if (copy) {
                alpha[n] = alpha[n - distance];
            } else if (value >= 0) {
                alpha[n] = std::uint8_t(value);
            } else {
                alpha[n] = stream[r + literal + j];
            }
        }
        r += size;
    }
}

std::vector<std::uint8_t> reference_image(std::span<const std::uint8_t> payload,
                                          std::uint32_t width, std::uint32_t height,
                                          bool with_alpha) {
    const std::size_t pixels = std::size_t(width) * height;
    std::vector<std::uint8_t> image(pixels * 4, 0);
    const std::size_t alpha_at = reference_color_plane(payload, image, width);
    if (with_alpha) {
        std::vector<std::uint8_t> alpha(pixels, 0);
        if (alpha_at < payload.size()) reference_alpha_plane(payload.subspan(alpha_at), alpha);
        for (std::size_t i = 0; i < pixels; ++i)
            image[4 * i + 3] = alpha[i];
    }
    return image;
}
