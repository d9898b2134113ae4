// elgtool's conversion of one file to PNG, BMP v5 and PAM: any input ends in good order, and a
// converted PNG reads back with libpng as the very pixels elg_decode gives; the other formats
// have the full size.
#include <png.h>

#include <cstdlib>
#include <vector>

#include "elg/elg.h"
#include "elgtool/commands/decode_elg.hpp"

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

std::vector<std::uint8_t> decoded_rgba(const std::uint8_t* data, std::size_t size,
                                       const elg_info& info) {
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * 4;
    std::vector<std::uint8_t> pixels(stride * info.height);
    std::vector<std::uint8_t> work(elg_work_size(&info, &options, stride));
    if (elg_decode(data, size, &options, pixels.data(), pixels.size(), stride, work.data(),
                   work.size(), nullptr) != ELG_OK) {
        std::abort();
    }
    if (info.depth == 24) {  // an RGB PNG: alpha reads as 0xFF
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0xFF;
    }
    return pixels;
}

void check_png(const std::vector<std::uint8_t>& png, const std::vector<std::uint8_t>& want) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) std::abort();
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> got(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, got.data(), 0, nullptr) || got != want) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    elg_info info{};
    const bool readable = elg_read_info(data, size, &info) == ELG_OK;
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (pixels > largest_pixels) return 0;
    for (const OutputFormat format : {OutputFormat::png, OutputFormat::bmp5, OutputFormat::pam}) {
        Converted out;
        decode_elg({data, size}, {format, size % 8 == 0 ? 9 : 1, false},
                   out);  // 9: adaptive filters
        if (out.failure.empty() != (readable && (pixels != 0 || format == OutputFormat::bmp5))) {
            std::abort();
        }
        if (!out.failure.empty()) continue;
        const std::uint64_t samples =
            pixels * (format == OutputFormat::pam && info.depth == 24 ? 3 : 4);
        switch (format) {
            case OutputFormat::png: check_png(out.bytes, decoded_rgba(data, size, info)); break;
            case OutputFormat::bmp5:
                if (out.bytes.size() != 138 + samples) std::abort();
                break;
            default:
                if (out.bytes.size() <= samples) std::abort();
        }
    }
    return 0;
}
