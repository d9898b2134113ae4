#include "elg/elg_header.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "imageio/io.hpp"

namespace {

HeaderResult failed(HeaderOutcome outcome, std::uint32_t type_depth, int error) {
    return {outcome, {}, type_depth, error};
}

// The chunk list is read through one block, so that a list of many small chunks costs a few
// reads instead of two reads and a seek a chunk.
struct ChunkBlock {
    std::uint8_t bytes[64 * 1024];
    std::uint64_t start;  // file offset of bytes[0]
    std::size_t size;     // bytes held; fewer than the block holds once the file has ended
};

// Points `out` at up to `count` bytes of the file from `offset`, refilling the block when they
// are not all in it; fewer are given only where the file ends. Gives errno on failure, else 0.
int fetch(int fd, ChunkBlock& block, std::uint64_t offset, std::size_t count,
          std::span<const std::uint8_t>& out) {
    const bool held = offset >= block.start && offset + count <= block.start + block.size;
    if (!held) {
        if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
        const IoResult got = read_full(fd, block.bytes);
        if (got.error != 0) return got.error;
        block.start = offset;
        block.size = got.size;
    }
    const std::size_t at = static_cast<std::size_t>(offset - block.start);
    out = std::span<const std::uint8_t>(block.bytes, block.size).subspan(at);
    if (out.size() > count) out = out.first(count);
    return 0;
}

// Passes over the chunk list and leaves the file at the payload.
HeaderResult skip_chunks(int fd, HeaderResult result) {
    ChunkBlock block{{}, 0, 0};
    std::uint64_t position = long_header_size;
    std::span<const std::uint8_t> head;
    for (;;) {
        if (const int error = fetch(fd, block, position, chunk_head_size, head)) {
            return failed(HeaderOutcome::read_failed, form_2, error);
        }
        const ChunkStep step = next_chunk_step(head);
        if (step.at_end_of_file) {
            const off_t end = lseek(fd, 0, SEEK_END);
            if (end < 0) return failed(HeaderOutcome::read_failed, form_2, errno);
            position = static_cast<std::uint64_t>(end);
            break;
        }
        position += step.length;
        if (step.ends) break;
    }
    if (lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) {
        return failed(HeaderOutcome::read_failed, form_2, errno);
    }
    result.header.payload_offset = position;
    return result;
}

}  // namespace

HeaderResult read_elg_header(int fd) {
    std::uint8_t bytes[long_header_size] = {};
    IoResult got = read_full(fd, std::span(bytes, type_byte + 1));
    if (got.error != 0) return failed(HeaderOutcome::read_failed, 0, got.error);
    if (got.size < type_byte + 1) return failed(HeaderOutcome::truncated, 0, 0);
    const std::uint8_t type = bytes[type_byte];
    const int form = header_form(type);
    if (form < 0) return failed(HeaderOutcome::unsupported_type, type, 0);

    const std::size_t size = header_size(form);
    if (lseek(fd, 0, SEEK_SET) != 0) return failed(HeaderOutcome::read_failed, type, errno);
    got = read_full(fd, std::span(bytes, size));
    if (got.error != 0) return failed(HeaderOutcome::read_failed, type, got.error);
    if (got.size < size) return failed(HeaderOutcome::truncated, type, 0);

    const HeaderResult result{HeaderOutcome::read, parse_fixed_header(bytes, form), type, 0};
    return form == 2 ? skip_chunks(fd, result) : result;
}
