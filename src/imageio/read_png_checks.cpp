#include "imageio/read_png_checks.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Deflate makes at most 1032 bytes of one (a block of runs of 258 bytes, each coded in two
// bits); the margin covers the zlib stream's header and the last block.
constexpr std::uint64_t deflate_most_ratio = 1032;
constexpr std::uint64_t deflate_margin = 1 << 16;
constexpr std::size_t signature_size = 8;

std::uint32_t big_endian_32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The bytes of the IDAT chunks in the file, as far as its chunks go.
std::uint64_t image_data_bytes(std::span<const std::uint8_t> file) {
    constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
    std::uint64_t total = 0;
    std::size_t at = signature_size;
    while (file.size() >= at && file.size() - at >= chunk_overhead) {
        const std::uint64_t length = big_endian_32(file.data() + at);
        const std::uint64_t there = std::min<std::uint64_t>(length, file.size() - at - 8);
        const std::uint8_t* type = file.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) total += there;
        if (there < length || std::memcmp(type, "IEND", 4) == 0) break;
        at += chunk_overhead + std::size_t(length);
    }
    return total;
}

// The fewest bytes that the filtered rows of the image take: every sample's bits, and a filter
// byte a row when it is not interlaced (the passes of an interlaced one have more, not fewer).
std::uint64_t least_filtered_bytes(const PngShape& s) {
    const std::uint64_t bits = std::uint64_t{s.width} * s.channels * s.bit_depth;
    if (!s.interlaced) return std::uint64_t{s.height} * (1 + (bits + 7) / 8);
    return bits * s.height / 8;
}

}  // namespace

unsigned png_channels_of(unsigned color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

std::string png_data_too_short(std::span<const std::uint8_t> file, const PngShape& shape) {
    const std::uint64_t data = image_data_bytes(file);
    if (data * deflate_most_ratio + deflate_margin >= least_filtered_bytes(shape)) return "";
    return "truncated PNG file (" + std::to_string(data) + " bytes of image data cannot hold " +
           std::to_string(shape.width) + " x " + std::to_string(shape.height) + " pixels)";
}
