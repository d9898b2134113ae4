#include "elgtool/commands/read_elg_file.hpp"

#include <algorithm>
#include <cstdint>

#include "elg/elg.h"
#include "elgtool/batch/input_head.hpp"

namespace {

// A header cut short in what is read so far (a long chunk list) is read on in steps that grow
// with it: at least this many bytes more, or as many again as are held.
constexpr std::uint64_t header_step = std::uint64_t{64} << 10;
// Beyond the payload's bound, should a decoder ever look a few bytes further than its code
// tables say.
constexpr std::uint64_t slack_bytes = std::uint64_t{4} << 10;

}  // namespace

ReadBound elg_read_bound(std::span<const std::uint8_t> data) {
    const std::size_t header = elg_header_size(data.data(), data.size());
    if (header == 0)
        return {data.size() + std::max<std::uint64_t>(header_step, data.size()), false};
    elg_info info{};
    const elg_status status = elg_read_info(data.data(), data.size(), &info);
    if (status != ELG_OK) return {header == SIZE_MAX ? data.size() : header, true};
    const std::uint64_t payload =
        elg_payload_bound(info.width, info.height, info.depth) + slack_bytes;
    // A chunk list with a length below 4 leaves the file no payload, and a decode says where
    // the data end: as far as a payload from here could reach, so that a file of its image's
    // size says what it always said.
    if (header == SIZE_MAX) return {data.size() + payload, true};
    return {header + payload, true};
}

int read_elg_file(int fd, std::vector<std::uint8_t>& bytes, StopCheck stop) {
    // First the bytes that tell what the file is, whatever its header needs.
    if (bytes.size() < input_head_bytes) {
        if (const int error = read_all(fd, bytes, stop, input_head_bytes); error != 0) return error;
        if (bytes.size() < input_head_bytes) return 0;
    }
    for (;;) {
        const ReadBound bound = elg_read_bound(bytes);
        if (bound.bytes <= bytes.size()) return 0;
        if (const int error = read_all(fd, bytes, stop, bound.bytes); error != 0) return error;
        // The end of the file came first, or the bound is the last word.
        if (bytes.size() < bound.bytes || bound.known) return 0;
    }
}
