#include "elgtool/commands/decode_elg.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "elg/elg.h"
#include "elgtool/batch/interrupt.hpp"
#include "elgtool/batch/spare_threads.hpp"
#include "elgtool/command_line/pixel_limit.hpp"
#include "elgtool/commands/plane_end_text.hpp"
#include "elgtool/commands/read_elg_file.hpp"
#include "imageio/bmp5_headers.hpp"
#include "imageio/bmp_headers.hpp"
#include "imageio/pam_header.hpp"
#include "imageio/png_deflate.hpp"
#include "imageio/png_writer.hpp"

namespace {

constexpr std::uint64_t pixel_bytes = 4;
constexpr std::uint64_t largest_bitmap_file = 0xFFFFFFFF;  // its size field has 32 bits
// The bytes a pixel takes at most in the buffers of one conversion: for PNG the decoded pixels
// (4), the alpha plane (1), the palette indices (1), the filtered rows (4), the deflate output
// (4) and the file (4); for BMP and PAM the file, which holds the decoded pixels (4), and the
// alpha plane (1).
constexpr std::uint64_t png_bytes_per_pixel = 18;
constexpr std::uint64_t raw_bytes_per_pixel = 5;
// Headers, chunks and rounding: a bound for every format's bytes beside the pixels.
constexpr std::uint64_t fixed_bytes = 64 << 10;
// A thread keeps its buffers for the next image up to this many pixels, and frees larger ones,
// so that it holds little between files beside the memory budget.
constexpr std::uint64_t kept_scratch_pixels = std::uint64_t{4} << 20;

struct FreeCompressor {
    void operator()(PngDeflater* d) const { png_deflater_free(d); }
};

// What one thread keeps from file to file, in Converted::scratch.
struct DecodeScratch {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> work;
    PngScratch png;
    std::unique_ptr<PngDeflater, FreeCompressor> compressor;
    int compressor_level = -1;
};

DecodeScratch& scratch_of(Converted& out) {
    if (!out.scratch) out.scratch = std::make_shared<DecodeScratch>();
    return *static_cast<DecodeScratch*>(out.scratch.get());
}

PngDeflater* compressor_for(DecodeScratch& scratch, int level) {
    if (scratch.compressor_level != level) {
        scratch.compressor.reset(png_deflater_new(level));
        scratch.compressor_level = level;
        if (scratch.compressor) png_deflater_stop_when(scratch.compressor.get(), interrupted);
    }
    if (!scratch.compressor) throw std::bad_alloc();
    return scratch.compressor.get();
}

// Decodes into `pixels` at `offset`, after room for the headers of a BMP or PAM file; gives
// false, with the reason in `out`, when the library refuses.
bool decode_into(std::span<const std::uint8_t> input, const elg_info& info,
                 const DecodeSettings& settings, bool bmp_order, std::vector<std::uint8_t>& pixels,
                 std::size_t offset, elg_report& report, DecodeScratch& scratch, Converted& out) {
    const std::size_t stride = std::size_t{info.width} * pixel_bytes;
    const std::size_t size = stride * info.height;
    const elg_decode_options options{bmp_order ? ELG_BGRA : ELG_RGBA, bmp_order ? 1 : 0,
                                     settings.max_pixels};
    scratch.work.resize(elg_work_size(&info, &options, stride));
    pixels.resize(offset + size);
    const elg_status status =
        elg_decode(input.data(), input.size(), &options, pixels.data() + offset, size, stride,
                   scratch.work.data(), scratch.work.size(), &report);
    if (status == ELG_OK) return true;
    out.failure = status == ELG_TOO_LARGE ? pixel_limit_refusal(info, settings.max_pixels)
                                          : elg_status_text(status);
    return false;
}

// Says where each plane stopped short; gives false when that fails the file (`strict`).
bool judge_planes(const elg_info& info, const elg_report& report, bool strict, Converted& out) {
    for (std::string& line : plane_fault_lines(info, report)) {
        if (strict) {
            out.failure = std::move(line);
            return false;
        }
        out.warnings.push_back(std::move(line));
    }
    return true;
}

void convert(std::span<const std::uint8_t> input, const DecodeSettings& settings,
             const elg_info& info, DecodeScratch& scratch, Converted& out) {
    const bool alpha = info.depth == 32;
    const std::uint64_t pixel_count = std::uint64_t{info.width} * info.height;
    const std::uint64_t image_bytes = pixel_count * pixel_bytes;
    elg_report report{};
    switch (settings.format) {
        case OutputFormat::bmp:
        case OutputFormat::bmp5: {
            const bool v5 = settings.format == OutputFormat::bmp5;
            const std::uint64_t header = v5 ? bitmap_v5_header_size : bitmap_header_size;
            if (image_bytes + header > largest_bitmap_file) {
                out.failure = "image too large for BMP (" + std::to_string(info.width) + "x" +
                              std::to_string(info.height) + ")";
                return;
            }
            if (!decode_into(input, info, settings, true, out.bytes, header, report, scratch, out))
                return;
            if (v5) {
                const BitmapV5Headers h = bitmap_v5_headers(image_bytes, info.width, info.height);
                std::memcpy(out.bytes.data(), h.data(), h.size());
            } else {
                const BitmapHeaders h =
                    bitmap_headers(image_bytes, info.width, info.height, pixel_bytes);
                std::memcpy(out.bytes.data(), h.data(), h.size());
            }
            break;
        }
        case OutputFormat::pam: {
            if (pixel_count == 0) {
                out.failure = "image has no pixels (" + std::to_string(info.width) + "x" +
                              std::to_string(info.height) + ")";
                return;
            }
            const std::string header = pam_header(info.width, info.height, alpha);
            if (!decode_into(input, info, settings, false, out.bytes, header.size(), report,
                             scratch, out))
                return;
            std::memcpy(out.bytes.data(), header.data(), header.size());
            if (!alpha) {  // RGB: three bytes a pixel, packed in place from the front
                std::uint8_t* p = out.bytes.data() + header.size();
                for (std::uint64_t i = 0; i < pixel_count; ++i)
                    std::memmove(p + 3 * i, p + 4 * i, 3);
                out.bytes.resize(header.size() + 3 * pixel_count);
            }
            break;
        }
        case OutputFormat::png: {
            if (pixel_count == 0) {
                out.failure = "image has no pixels (" + std::to_string(info.width) + "x" +
                              std::to_string(info.height) + "), which PNG cannot hold";
                return;
            }
            if (!decode_into(input, info, settings, false, scratch.pixels, 0, report, scratch, out))
                return;
            const PngFilter filter = png_filter_for_level(settings.level);
            // A dry run decides on the decoded planes; compressing them is most of the time.
            // A large image's pieces go to the batch's threads as they come free.
            scratch.png.share = share_work;
            if (!settings.dry_run &&
                !write_png(scratch.pixels, info.width, info.height, alpha, filter,
                           compressor_for(scratch, settings.level), scratch.png, out.bytes)) {
                throw std::bad_alloc();
            }
            break;
        }
    }
    if (!judge_planes(info, report, settings.strict, out)) return;
    out.pixels = pixel_count;
}

}  // namespace

const char* format_extension(OutputFormat format) {
    switch (format) {
        case OutputFormat::png: return ".png";
        case OutputFormat::bmp:
        case OutputFormat::bmp5: return ".bmp";
        case OutputFormat::pam: return ".pam";
    }
    return "";
}

void decode_elg(std::span<const std::uint8_t> input, const DecodeSettings& settings,
                Converted& out) {
    elg_info info{};
    const elg_status status = elg_read_info(input.data(), input.size(), &info);
    if (status != ELG_OK) {
        out.failure = refusal_text(input);
        return;
    }
    if (over_pixel_limit(info, settings.max_pixels)) {
        out.failure = pixel_limit_refusal(info, settings.max_pixels);
        return;
    }
    try {
        DecodeScratch& scratch = scratch_of(out);
        convert(input, settings, info, scratch, out);
        if (std::uint64_t{info.width} * info.height > kept_scratch_pixels) {
            scratch.pixels = {};
            scratch.work = {};
            scratch.png = {};
        }
    } catch (const std::bad_alloc&) {
        out.bytes = {};
        out.scratch = {};
        out.failure = "not enough memory";
    }
}

std::uint64_t decode_estimate(std::span<const std::uint8_t> head, std::uint64_t input_size,
                              const DecodeSettings& settings) {
    elg_info info{};
    // What is refused from its header allocates nothing beyond the input. A chunk list cut off
    // in `head` still gives the image's size.
    if (elg_read_info(head.data(), head.size(), &info) != ELG_OK ||
        over_pixel_limit(info, settings.max_pixels)) {
        return input_size;
    }
    const std::uint64_t per_pixel =
        settings.format == OutputFormat::png ? png_bytes_per_pixel : raw_bytes_per_pixel;
    // No more of the input is read than the image can need.
    const ReadBound bound = elg_read_bound(head);
    const std::uint64_t read =
        bound.known && (input_size == 0 || bound.bytes < input_size) ? bound.bytes : input_size;
    return read + std::uint64_t{info.width} * info.height * per_pixel + fixed_bytes;
}
