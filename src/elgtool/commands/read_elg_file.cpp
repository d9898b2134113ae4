#include "elgtool/commands/read_elg_file.hpp"

#include <algorithm>

#include "elgtool/batch/input_head.hpp"

namespace {

constexpr std::uint64_t short_header_bytes = 8;
constexpr std::uint64_t long_header_bytes = 13;
constexpr std::uint64_t chunk_head_bytes = 5;  // an id and a length
// Stream bytes a pixel (colour) or a byte (alpha) that any code but the last of a plane takes
// at most: a literal run of one (a code byte and three colour bytes; a code byte and one alpha
// byte), or a farthest back-reference of one pixel (four bytes).
constexpr std::uint64_t color_bytes_per_pixel = 4;
constexpr std::uint64_t alpha_bytes_per_byte = 2;
// The longest last codes (a long literal run of 8224: 2 + 3 * 8224 colour bytes, 2 + 8224 alpha
// bytes), the two bytes after a colour terminator, and room to spare.
constexpr std::uint64_t slack_bytes = std::uint64_t{64} << 10;

// Where the payload begins, or the bytes to read to tell: the chunk list walked a step at a
// time as far as `data` holds it.
ReadBound header_bound(std::span<const std::uint8_t> data, const elg_info& info) {
    if (info.form != 2) return {info.form == 0 ? short_header_bytes : long_header_bytes, true};
    std::uint64_t at = 0;
    for (;;) {
        elg_chunk chunk{};
        if (elg_read_chunk(data.data(), data.size(), at, &chunk) != ELG_OK)
            return {data.size(), true};
        switch (chunk.kind) {
            case ELG_CHUNK: at = chunk.next; continue;
            case ELG_CHUNKS_END: return {chunk.next, true};
            case ELG_CHUNKS_CUT: return {chunk.offset + chunk_head_bytes, false};
            case ELG_CHUNKS_BAD_LENGTH:
            case ELG_CHUNKS_NONE: break;
        }
        // The list ends where it stands, and the file has no payload.
        return {std::min<std::uint64_t>(data.size(), chunk.offset + chunk_head_bytes), true};
    }
}

}  // namespace

std::uint64_t payload_bound(const elg_info& info) {
    // Later from the library, which knows its code tables: this is the bound they give.
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    const std::uint64_t per_pixel =
        color_bytes_per_pixel + (info.depth == 32 ? alpha_bytes_per_byte : 0);
    return pixels * per_pixel + slack_bytes;
}

ReadBound elg_read_bound(std::span<const std::uint8_t> data) {
    elg_info info{};
    const elg_status status = elg_read_info(data.data(), data.size(), &info);
    if (status == ELG_TRUNCATED_HEADER) {
        const bool long_form = data.size() >= 4 && (data[3] == 1 || data[3] == 2);
        const std::uint64_t fixed =
            data.size() < 4 || long_form ? long_header_bytes : short_header_bytes;
        return {std::max<std::uint64_t>(fixed, data.size()), data.size() >= fixed};
    }
    if (status != ELG_OK && status != ELG_UNSUPPORTED_DEPTH) return {data.size(), true};
    // A depth that is refused still has its header read whole, as the whole file gives it.
    const ReadBound header = header_bound(data, info);
    if (!header.known || status != ELG_OK) return header;
    return {header.bytes + payload_bound(info), true};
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
        const std::size_t before = bytes.size();
        if (const int error = read_all(fd, bytes, stop, bound.bytes); error != 0) return error;
        // The end of the file came first, or the bound is the last word.
        if (bytes.size() < bound.bytes || bound.known || bytes.size() == before) return 0;
    }
}
