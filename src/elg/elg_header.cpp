#include "elg/elg_header.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "cli/file_utils.hpp"

namespace {

constexpr std::size_t type_byte = 3;
constexpr std::size_t short_header_size = 8;
constexpr std::size_t long_header_size = 13;
constexpr std::uint8_t form_1 = 1;
constexpr std::uint8_t form_2 = 2;
constexpr std::uint8_t short_24 = 24;
constexpr std::uint8_t short_32 = 32;
constexpr std::uint8_t end_of_chunks = 0;
constexpr std::uint32_t chunk_length_size = 4;  // a chunk's length counts its own field

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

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

// Passes over the chunk list and leaves the file at the payload. A list that meets the end of
// the file, a cut-off length field or a length too small to count its own field ends there,
// with the payload offset at or past the end of the file, so the payload is empty. Every chunk
// moves forward by at least five bytes, so every list ends.
HeaderResult skip_chunks(int fd, HeaderResult result) {
    ChunkBlock block{{}, 0, 0};
    std::uint64_t position = long_header_size;
    std::span<const std::uint8_t> got;
    for (;;) {
        if (const int error = fetch(fd, block, position, 1, got)) {
            return failed(HeaderOutcome::read_failed, form_2, error);
        }
        position += got.size();
        if (got.empty() || got[0] == end_of_chunks) break;

        if (const int error = fetch(fd, block, position, chunk_length_size, got)) {
            return failed(HeaderOutcome::read_failed, form_2, error);
        }
        position += got.size();
        if (got.size() < chunk_length_size) break;  // the file ends inside the length field
        const std::uint32_t length = le32(got.data());
        if (length < chunk_length_size) {
            const off_t end = lseek(fd, 0, SEEK_END);
            if (end < 0) return failed(HeaderOutcome::read_failed, form_2, errno);
            position = static_cast<std::uint64_t>(end);
            break;
        }
        position += length - chunk_length_size;  // the body, unread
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

    std::size_t size = 0;
    switch (type) {
        case short_24:
        case short_32: size = short_header_size; break;
        case form_1:
        case form_2: size = long_header_size; break;
        default: return failed(HeaderOutcome::unsupported_type, type, 0);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) return failed(HeaderOutcome::read_failed, type, errno);
    got = read_full(fd, std::span(bytes, size));
    if (got.error != 0) return failed(HeaderOutcome::read_failed, type, got.error);
    if (got.size < size) return failed(HeaderOutcome::truncated, type, 0);

    HeaderResult result{HeaderOutcome::read, {}, type, 0};
    ElgHeader& header = result.header;
    switch (type) {
        case form_1:
            header = {long_header_size, le16(bytes + 9), le16(bytes + 11),
                      bytes[4],         le16(bytes + 5), le16(bytes + 7)};
            return result;
        case form_2:
            header = {0,        le16(bytes + 5), le16(bytes + 7),
                      bytes[4], le16(bytes + 9), le16(bytes + 11)};
            return skip_chunks(fd, result);
        default:
            header = {short_header_size, le16(bytes + 4), le16(bytes + 6), type, 0, 0};
            return result;
    }
}
