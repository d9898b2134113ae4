/*
 * Checks everything a C caller hands over, then has decode_image do the decoding and turns its
 * result into the C report. The options, flags, header, pixel limit and buffer sizes are settled
 * in that order, and nothing is written to the caller's buffers until all of them pass. The work
 * size asked for beforehand and the one checked during decoding both come from decode_work_size,
 * so both calls need the same stride.
 */
#include <cstdint>
#include <limits>

#include "elg/decode_image.hpp"
#include "elg/elg.h"
#include "elg/read_header.hpp"

namespace {

constexpr std::uint64_t pixel_bytes = 4;
// Stands in for a size that overflows 64 bits, so that the comparison with the caller's buffer
// sees a huge need and not a small wrapped one.
constexpr std::uint64_t too_big = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t known_flags = ELG_DECODE_OPAQUE;
constexpr std::uint64_t alpha_byte = 3;
constexpr std::uint8_t opaque = 0xFF;

// plane_report casts one enum straight to the other, so their numbers must agree.
static_assert(int(PlaneStop::full) == ELG_STOP_FULL);
static_assert(int(PlaneStop::terminator) == ELG_STOP_TERMINATOR);
static_assert(int(PlaneStop::end_of_stream) == ELG_STOP_END_OF_DATA);
static_assert(int(PlaneStop::damaged) == ELG_STOP_DAMAGED);

// Where size_t is narrower than 64 bits, a plain cast would drop the high bits and ask for too
// little work memory.
size_t to_size(std::uint64_t bytes) {
    return bytes > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(bytes);
}

// The bytes of a pixel buffer of `height` rows `stride` apart: the last row is not padded.
std::uint64_t pixels_needed(const ElgHeader& h, std::uint64_t stride) {
    if (h.width == 0 || h.height == 0) return 0;
    const std::uint64_t rows_before_last = h.height - 1;
    // The limit is divided instead of multiplying the stride, which could itself wrap. Width 3,
    // height 2 and stride 16 need 16 * 1 + 12 = 28 bytes.
    if (rows_before_last != 0 && stride > (too_big - h.width * pixel_bytes) / rows_before_last) {
        return too_big;
    }
    return stride * rows_before_last + h.width * pixel_bytes;
}

// Alpha 0xFF in each pixel of every row, in either byte order: byte 3 is alpha in both.
void make_opaque(const ElgHeader& h, const PixelTarget& target) {
    if (h.width == 0) return;
    for (std::uint64_t y = 0; y < h.height; ++y) {
        std::uint8_t* row = target.pixels.data() + y * target.stride;
        for (std::uint64_t x = 0; x < h.width; ++x)
            row[x * pixel_bytes + alpha_byte] = opaque;
    }
}

elg_plane_report plane_report(const PlaneEnd& end, std::uint64_t stream_offset) {
    return {static_cast<elg_stop>(end.stop), end.written, stream_offset + end.position};
}

}  // namespace

size_t elg_work_size(const elg_info* info, const elg_decode_options* /*options*/, size_t stride) {
    if (info == nullptr) return 0;
    // Only the width, height and depth affect the work size.
    const ElgHeader h{info->payload_offset, info->width, info->height, info->depth, 0, 0};
    return to_size(decode_work_size(h, stride));
}

elg_status elg_decode(const void* data, size_t size, const elg_decode_options* options,
                      void* pixels, size_t pixels_size, size_t stride, void* work, size_t work_size,
                      elg_report* report) {
    return elg_decode_with_flags(data, size, options, 0, pixels, pixels_size, stride, work,
                                 work_size, report);
}

elg_status elg_decode_with_flags(const void* data, size_t size, const elg_decode_options* options,
                                 uint32_t flags, void* pixels, size_t pixels_size, size_t stride,
                                 void* work, size_t work_size, elg_report* report) {
    const elg_decode_options defaults{ELG_BGRA, 0, 0};
    const elg_decode_options& o = options ? *options : defaults;
    if (o.layout != ELG_BGRA && o.layout != ELG_RGBA) return ELG_INVALID_ARGUMENT;
    if ((flags & ~known_flags) != 0) return ELG_INVALID_ARGUMENT;
    if (data == nullptr && size != 0) return ELG_INVALID_ARGUMENT;
    const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(data), size);
    const MemoryHeader h = read_header(file);
    if (h.status != ELG_OK) return h.status;

    const std::uint64_t count = std::uint64_t{h.header.width} * h.header.height;
    if (o.max_pixels != 0 && count > o.max_pixels) return ELG_TOO_LARGE;
    const std::uint64_t image_bytes = pixels_needed(h.header, stride);
    const std::uint64_t work_bytes = decode_work_size(h.header, stride);
    // An empty image has no rows to hold, so it passes with any stride.
    if (count != 0 && stride < h.header.width * pixel_bytes) return ELG_BUFFER_TOO_SMALL;
    if (pixels_size < image_bytes || work_size < work_bytes) return ELG_BUFFER_TOO_SMALL;
    // A null buffer is fine when no bytes are needed of it, as with work for a tight 24-bit image.
    if ((image_bytes != 0 && pixels == nullptr) || (work_bytes != 0 && work == nullptr)) {
        return ELG_INVALID_ARGUMENT;
    }

    // The header may place the payload past the end of the data; clamping keeps subspan in range
    // and leaves an empty stream.
    const std::uint64_t offset = std::min<std::uint64_t>(h.info.payload_offset, size);
    const PixelTarget target{o.layout == ELG_RGBA,
                             o.bottom_up != 0,
                             {static_cast<std::uint8_t*>(pixels), static_cast<size_t>(image_bytes)},
                             stride,
                             {static_cast<std::uint8_t*>(work), static_cast<size_t>(work_bytes)}};
    const ImageEnd end = decode_image(file.subspan(static_cast<size_t>(offset)), h.header, target);
    // Runs after decoding, so pixels the stream never reached turn from 0, 0, 0, 0 to opaque
    // black. A 32-bit image keeps its decoded alpha.
    if ((flags & ELG_DECODE_OPAQUE) != 0 && h.header.depth == 24) make_opaque(h.header, target);
    if (report != nullptr) {
        *report = {plane_report(end.color, offset), {}};
        if (h.header.depth == 32) {
            // With 100 bytes of data, offset 54 and alpha_start 60, the sum 114 is reported as
            // 100.
            const std::uint64_t alpha_offset =
                std::min<std::uint64_t>(offset + end.alpha_start, size);
            report->alpha = plane_report(end.alpha, alpha_offset);
        }
    }
    // A stream that ends early or is damaged still gives ELG_OK; only the report tells how each
    // plane stopped.
    return ELG_OK;
}
