#include "imageio/read_png.hpp"

#include <spng.h>

#include <memory>
#include <new>
#include <string>

#include "imageio/png_transparency.hpp"
#include "imageio/read_png_checks.hpp"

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

}  // namespace

ReadResult read_png(std::span<const std::uint8_t> file, const ReadLimits& limits) {
    ReadResult result;
    // A short or foreign file is named for what it is, before the library sees it.
    if (!has_png_signature(file)) {
        result.error = "not a PNG file";
        return result;
    }
    // tRNS and the chunk rules on which the readers would differ, mended or refused first.
    const PngTransparency mended = mend_png_transparency(file);
    if (!mended.error.empty()) {
        result.error = mended.error;
        return result;
    }
    if (!mended.file.empty()) file = mended.file;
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
    const PngShape shape{ihdr.width, ihdr.height, png_channels_of(ihdr.color_type), ihdr.bit_depth,
                         ihdr.interlace_method != 0};
    if (std::string why = png_data_too_short(file, shape); !why.empty()) {
        result.error = std::move(why);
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
    result.warning = mended.warning;
    return result;
}
