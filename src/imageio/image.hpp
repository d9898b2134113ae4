#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image read from a PNG or BMP file: 8-bit red, green, blue, alpha, rows top to bottom with
// no padding (width * 4 bytes each).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool has_alpha = false;  // the file carries alpha (a channel, a mask or transparency)
};

// What a reader may allocate. Width and height are at most 65535, the format's own limit, and
// the decoded pixels at most `max_bytes` bytes (width * height * 4) and, when `max_pixels` is
// not 0, at most that many pixels (elgtool's --max-pixels, which the message names).
struct ReadLimits {
    std::uint32_t max_side = 65535;
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
    std::uint64_t max_pixels = 0;
};

// The outcome of a read: `error` is empty on success, else one line saying why the file could
// not be read ("not a PNG file", "unsupported BMP compression 1", ...) and `image` is empty.
// `warning` is a remark on a file that was read, such as an alpha channel taken as opaque.
struct ReadResult {
    Image image;
    std::string error;
    std::string warning;
};

// The reason to give for a `width` x `height` image beyond `limits`, or "" when it fits.
std::string check_image_size(std::uint64_t width, std::uint64_t height, const ReadLimits& limits);
