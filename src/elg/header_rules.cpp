#include "elg/header_rules.hpp"

#include <algorithm>

namespace {

constexpr std::uint8_t short_24 = 24;
constexpr std::uint8_t short_32 = 32;
constexpr std::uint8_t end_of_chunks = 0;
constexpr std::uint32_t chunk_length_size = 4;

}  // namespace

int header_form(std::uint8_t type_depth) {
    switch (type_depth) {
        case short_24:
        case short_32: return 0;
        case form_1: return 1;
        case form_2: return 2;
        default: return -1;
    }
}

std::size_t header_size(int form) {
    return form == 0 ? short_header_size : long_header_size;
}

ElgHeader parse_fixed_header(const std::uint8_t* bytes, int form) {
    switch (form) {
        case 1:
            return {long_header_size, le16(bytes + 9), le16(bytes + 11),
                    bytes[4],         le16(bytes + 5), le16(bytes + 7)};
        case 2:
            return {long_header_size, le16(bytes + 5), le16(bytes + 7),
                    bytes[4],         le16(bytes + 9), le16(bytes + 11)};
        default:
            return {short_header_size, le16(bytes + 4), le16(bytes + 6), bytes[type_byte], 0, 0};
    }
}

// A list that meets the end of the file, a cut-off length field or a length too small to count
// its own field ends there, with the payload offset at or past the end of the file, so the
// payload is empty.
ChunkStep next_chunk_step(std::span<const std::uint8_t> head) {
    if (head.empty()) return {true, false, 0, ChunkEnd::out_of_data};
    if (head[0] == end_of_chunks) return {true, false, 1, ChunkEnd::end_byte};
    if (head.size() < chunk_head_size) return {true, false, head.size(), ChunkEnd::out_of_data};
    const std::uint32_t length = le32(head.data() + 1);
    if (length < chunk_length_size) return {true, true, 0, ChunkEnd::bad_length};
    return {false, false, std::uint64_t{1} + length, ChunkEnd::none};
}

std::span<const std::uint8_t> chunk_head_at(std::span<const std::uint8_t> data,
                                            std::uint64_t position) {
    if (position >= data.size()) return {};  // compared in 64 bits: a 32-bit size_t is not cut
    const std::span<const std::uint8_t> rest = data.subspan(static_cast<std::size_t>(position));
    return rest.first(std::min(rest.size(), chunk_head_size));
}
