// How much of an ELG file elgtool reads: for any input, the bytes that elg_read_bound asks for,
// step by step as a reader takes them, decode as the whole input does (the same header, chunks,
// pixels and reports), and the steps always end.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elg/elg.h"
#include "elgtool/batch/input_head.hpp"
#include "elgtool/commands/read_elg_file.hpp"

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

struct Decoding {
    elg_status status;
    elg_info info;
    std::vector<std::uint8_t> pixels;
    elg_report report;
    std::vector<elg_chunk> chunks;
};

Decoding decoding(const std::uint8_t* data, std::size_t size) {
    Decoding d{};
    d.status = elg_read_info(data, size, &d.info);
    d.info.payload_size = 0;  // runs to the end of what was read
    // A chunk list that is cut or bad ends the header where the data end: there is no payload.
    if (elg_chunk_list_text(data, size, nullptr, 0) != 0) d.info.payload_offset = 0;
    std::uint64_t at = 0;
    elg_chunk chunk{};
    while (elg_read_chunk(data, size, at, &chunk) == ELG_OK && chunk.kind == ELG_CHUNK) {
        d.chunks.push_back(chunk);
        at = chunk.next;
    }
    if (d.status != ELG_OK || std::uint64_t{d.info.width} * d.info.height > largest_pixels)
        return d;
    const std::size_t stride = std::size_t{d.info.width} * 4;
    d.pixels.resize(stride * d.info.height);
    std::vector<std::uint8_t> work(elg_work_size(&d.info, nullptr, stride));
    if (elg_decode(data, size, nullptr, d.pixels.data(), d.pixels.size(), stride, work.data(),
                   work.size(), &d.report) != ELG_OK)
        std::abort();
    return d;
}

bool same_report(const elg_plane_report& a, const elg_plane_report& b) {
    return a.stop == b.stop && a.decoded == b.decoded && a.stop_offset == b.stop_offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader's steps, as read_elg_file takes them, each on a copy of exactly the bytes
    // read so far.
    std::size_t read = std::min(size, input_head_bytes);
    if (read == input_head_bytes) {  // a shorter file is read whole with its first bytes
        for (int steps = 0;; ++steps) {
            if (steps > 100) std::abort();  // a bound that never settles
            const std::vector<std::uint8_t> so_far(data, data + read);
            const ReadBound bound = elg_read_bound(so_far);
            if (bound.bytes <= read) break;
            read = std::size_t(std::min<std::uint64_t>(bound.bytes, size));
            if (read < bound.bytes || bound.known) break;
        }
    }
    const std::vector<std::uint8_t> prefix(data, data + read);
    const Decoding whole = decoding(data, size), part = decoding(prefix.data(), prefix.size());
    if (whole.status != part.status ||
        std::memcmp(&whole.info, &part.info, sizeof whole.info) != 0 ||
        whole.pixels != part.pixels || !same_report(whole.report.color, part.report.color) ||
        !same_report(whole.report.alpha, part.report.alpha) ||
        whole.chunks.size() != part.chunks.size())
        std::abort();
    for (std::size_t i = 0; i < whole.chunks.size(); ++i)
        if (std::memcmp(&whole.chunks[i], &part.chunks[i], sizeof whole.chunks[i]) != 0)
            std::abort();
    return 0;
}
