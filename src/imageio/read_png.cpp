#include "imageio/read_png.hpp"

#include <spng.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

// Chunks other than the image data (text, profiles and the like) are never needed here: a file
// whose metadata would cost more memory than this is refused. The message below says 16 MiB.
constexpr std::size_t largest_chunk = std::size_t{1} << 24;
constexpr std::size_t chunk_cache = std::size_t{1} << 24;

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct FreeContext {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::string reason(int error) {
    switch (error) {
        case SPNG_ESIGNATURE: return "not a PNG file";
        case SPNG_IO_EOF:
        case SPNG_EOF: return "truncated PNG file";
        case SPNG_ECHUNK_CRC: return "PNG CRC error";
        case SPNG_EMEM: return "not enough memory";
        case SPNG_ECHUNK_LIMITS: return "PNG metadata beyond the limit of 16 MiB a chunk";
        default: return std::string("bad PNG file (") + spng_strerror(error) + ")";
    }
}

bool has_png_signature(std::span<const std::uint8_t> file) {
    if (file.size() < sizeof png_signature) return false;
    for (std::size_t i = 0; i < sizeof png_signature; ++i)
        if (file[i] != png_signature[i]) return false;
    return true;
}

// Deflate makes at most 1032 bytes of one (a block of runs of 258 bytes, each coded in two
// bits); the margin covers the zlib stream's header and the last block.
constexpr std::uint64_t deflate_most_ratio = 1032;
constexpr std::uint64_t deflate_margin = 1 << 16;

std::uint32_t big_endian_32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The bytes of the IDAT chunks in the file, as far as its chunks go.
std::uint64_t image_data_bytes(std::span<const std::uint8_t> file) {
    constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
    std::uint64_t total = 0;
    std::size_t at = sizeof png_signature;
    while (file.size() - at >= chunk_overhead) {
        const std::uint64_t length = big_endian_32(file.data() + at);
        const std::uint64_t there = std::min<std::uint64_t>(length, file.size() - at - 8);
        const std::uint8_t* type = file.data() + at + 4;
        if (type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') total += there;
        if (there < length || (type[0] == 'I' && type[1] == 'E' && type[2] == 'N')) break;
        at += chunk_overhead + std::size_t(length);
        if (at > file.size()) break;
    }
    return total;
}

// The fewest bytes that the filtered rows of the image take: every sample's bits, and a filter
// byte a row when it is not interlaced (the passes of an interlaced one have more, not fewer).
std::uint64_t least_filtered_bytes(const spng_ihdr& ihdr) {
    unsigned channels = 1;
    switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
        default: break;
    }
    const std::uint64_t bits = std::uint64_t{ihdr.width} * channels * ihdr.bit_depth;
    if (ihdr.interlace_method == 0) return std::uint64_t{ihdr.height} * (1 + (bits + 7) / 8);
    return bits * ihdr.height / 8;
}

}  // namespace

ReadResult read_png(std::span<const std::uint8_t> file, const ReadLimits& limits) {
    ReadResult result;
    // A short or foreign file is named for what it is, before the library sees it.
    if (!has_png_signature(file)) {
        result.error = "not a PNG file";
        return result;
    }
    const std::unique_ptr<spng_ctx, FreeContext> ctx(spng_ctx_new(0));
    if (!ctx) {
        result.error = "not enough memory";
        return result;
    }
    spng_ctx* c = ctx.get();
    // Larger sides are refused by check_image_size with their size in the message.
    spng_set_image_limits(c, 0x7FFFFFFF, 0x7FFFFFFF);
    spng_set_chunk_limits(c, largest_chunk, chunk_cache);
    spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    int error = spng_set_png_buffer(c, file.data(), file.size());
    spng_ihdr ihdr{};
    if (error == 0) error = spng_get_ihdr(c, &ihdr);
    if (error != 0) {
        result.error = reason(error);
        return result;
    }
    if (std::string why = check_image_size(ihdr.width, ihdr.height, limits); !why.empty()) {
        result.error = std::move(why);
        return result;
    }
    // A few bytes that claim a huge image are refused before its buffer is allocated.
    const std::uint64_t data = image_data_bytes(file);
    if (data * deflate_most_ratio + deflate_margin < least_filtered_bytes(ihdr)) {
        result.error = "truncated PNG file (" + std::to_string(data) +
                       " bytes of image data cannot hold " + std::to_string(ihdr.width) + " x " +
                       std::to_string(ihdr.height) + " pixels)";
        return result;
    }

    Image& image = result.image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    std::size_t size = 0;
    error = spng_decoded_image_size(c, SPNG_FMT_RGBA8, &size);
    if (error == 0) {
        try {
            image.rgba.resize(size);
        } catch (const std::bad_alloc&) {
            error = SPNG_EMEM;
        }
    }
    if (error == 0) {
        error = spng_decode_image(c, image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    // The image can be whole before the last data chunk's CRC is read: read on to IEND.
    if (error == 0) error = spng_decode_chunks(c);
    if (error != 0) {
        result = {};
        result.error = reason(error);
        return result;
    }
    spng_trns trns{};
    image.has_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                      spng_get_trns(c, &trns) == 0;
    return result;
}
