// The whole decoding of a file in memory through the public interface: any input ends in good
// order, and the pixels of a supported file are those of the reference decoders, in the layout,
// row order and stride that the input's last byte picks. The chunk list, walked a step at a
// time, agrees with the header reader, and every body lies inside the data; so does the header's
// size. The data cut at the payload bound decode the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "elg/elg.h"
#include "support/reference_decoder.hpp"

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 18;
// The reference decoders go a byte at a time: only images up to this size are compared with
// them, so that the run spends its time on many inputs rather than on a few large ones.
constexpr std::uint64_t largest_compared = std::uint64_t{1} << 14;
constexpr std::uint8_t untouched = 0xAA;

void check_chunks(const std::uint8_t* data, std::size_t size, elg_status status,
                  const elg_info& info) {
    elg_chunk chunk{};
    std::uint64_t at = 0, count = 0;
    for (;;) {
        const elg_status read = elg_read_chunk(data, size, at, &chunk);
        if (status == ELG_TRUNCATED_HEADER || status == ELG_UNSUPPORTED_TYPE) {
            if (read != status) std::abort();
            return;
        }
        if (read != ELG_OK) std::abort();
        if (chunk.kind != ELG_CHUNK) break;
        if (chunk.body_offset + chunk.body_size > size || chunk.next <= at) std::abort();
        volatile std::uint8_t sink = 0;  // the body is readable as it stands
        for (std::uint64_t k = 0; k < chunk.body_size; ++k)
            sink = sink + data[chunk.body_offset + k];
        at = chunk.next;
        ++count;
    }
    if (count != info.chunk_count || chunk.next != info.payload_offset) std::abort();
    if ((chunk.kind == ELG_CHUNKS_NONE) != (info.form != 2)) std::abort();
    // The header's size is where a list that ends with its byte 0 puts the payload.
    const std::size_t header = elg_header_size(data, size);
    const bool whole = chunk.kind == ELG_CHUNKS_END || chunk.kind == ELG_CHUNKS_NONE;
    if (whole ? header != info.payload_offset || header > size : header != 0 && header != SIZE_MAX)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    elg_info info{};
    const elg_status status = elg_read_info(data, size, &info);
    check_chunks(data, size, status, info);
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (status != ELG_OK || pixels > largest_pixels) return 0;

    const std::uint8_t pick = size != 0 ? data[size - 1] : 0;
    const elg_decode_options options{pick & 1 ? ELG_RGBA : ELG_BGRA, pick & 2, 0};
    const std::size_t row_bytes = std::size_t{info.width} * 4;
    const std::size_t stride = row_bytes + (pick & 4 ? 8 : 0);
    const std::size_t image_size = pixels == 0 ? 0 : stride * (info.height - 1) + row_bytes;
    // Only padded rows need a known fill, to show that padding is never written.
    std::vector<std::uint8_t> image(image_size, stride != row_bytes ? untouched : 0);
    std::vector<std::uint8_t> work(elg_work_size(&info, &options, stride));
    elg_report report{};
    const bool opaque = (pick & 8) != 0;
    if (elg_decode_with_flags(data, size, &options, opaque ? ELG_DECODE_OPAQUE : 0, image.data(),
                              image.size(), stride, work.data(), work.size(), &report) != ELG_OK) {
        std::abort();
    }

    if (report.color.decoded > pixels || report.color.stop_offset > size) std::abort();
    char line[24];
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        const std::size_t length = elg_plane_fault_text(&info, &report, plane, line, sizeof line);
        if ((length != 0) !=
            (elg_stop_is_fault(plane == ELG_PLANE_COLOR ? report.color.stop : report.alpha.stop) &&
             (plane == ELG_PLANE_COLOR || info.depth == 32)))
            std::abort();
    }
    // No code reaches past the payload bound: cut there, the file decodes the same.
    const std::uint64_t end =
        info.payload_offset + elg_payload_bound(info.width, info.height, info.depth);
    if (end < size) {
        std::vector<std::uint8_t> again(image.size(), stride != row_bytes ? untouched : 0);
        elg_report cut{};
        elg_decode_with_flags(data, std::size_t(end), &options, opaque ? ELG_DECODE_OPAQUE : 0,
                              again.data(), again.size(), stride, work.data(), work.size(), &cut);
        if (again != image || cut.color.stop != report.color.stop ||
            cut.color.stop_offset != report.color.stop_offset ||
            cut.alpha.stop != report.alpha.stop ||
            cut.alpha.stop_offset != report.alpha.stop_offset) {
            std::abort();
        }
    }
    if (pixels > largest_compared) return 0;
    const std::size_t offset = std::min<std::uint64_t>(info.payload_offset, size);
    const std::vector<std::uint8_t> want =
        reference_image({data + offset, size - offset}, info.width, info.height, info.depth == 32);
    for (std::size_t y = 0; y < info.height; ++y) {
        const std::size_t row = options.bottom_up ? info.height - 1 - y : y;
        for (std::size_t x = 0; x < info.width; ++x) {
            const std::uint8_t* p = &want[(y * info.width + x) * 4];
            const std::uint8_t* q = &image[row * stride + x * 4];
            const bool rgba = options.layout == ELG_RGBA;
            const std::uint8_t alpha = opaque && info.depth == 24 ? 0xFF : p[3];
            if (q[0] != p[rgba ? 2 : 0] || q[1] != p[1] || q[2] != p[rgba ? 0 : 2] || q[3] != alpha)
                std::abort();
        }
        for (std::size_t x = row_bytes; pixels != 0 && x < stride && row + 1 < info.height; ++x)
            if (image[row * stride + x] != untouched) std::abort();  // padding is never written
    }
    return 0;
}
