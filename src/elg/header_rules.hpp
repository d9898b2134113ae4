#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The parsed header of an ELG file. Fields of the file are zero-extended.
struct ElgHeader {
    std::uint64_t payload_offset;  // first byte of the payload; may lie at or past the file's end
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;  // bits per pixel
    std::uint32_t aux1;   // long headers only; 0 for a short header
    std::uint32_t aux2;
};

// The header rules, over bytes: which form byte 3 selects, the fields of each form, and the
// steps of the chunk list that follows form 2. Both the descriptor reader of rastify and the
// library's reader of a file in memory are built on them.
constexpr std::size_t type_byte = 3;
constexpr std::size_t short_header_size = 8;
constexpr std::size_t long_header_size = 13;  // form 2's chunk list starts here
constexpr std::uint8_t form_1 = 1;
constexpr std::uint8_t form_2 = 2;
constexpr std::size_t chunk_head_size = 5;  // the id, then a length that counts its own 4 bytes

// The form that the type/depth byte selects: 0 short, 1 or 2 long; -1 for none.
int header_form(std::uint8_t type_depth);

// The bytes of the fixed header of `form`: 8 or 13.
std::size_t header_size(int form);

// The fields of a fixed header of `form`, read from its header_size(form) bytes. For form 2 the
// payload offset is where the chunk list starts.
ElgHeader parse_fixed_header(const std::uint8_t* bytes, int form);

// One step through the chunk list, read from the up to chunk_head_size bytes at a chunk id;
// fewer are given only where the file ends. Every chunk moves on by at least five bytes, so
// every list ends.
enum class ChunkEnd {
    none,         // a chunk, to be passed over
    end_byte,     // the byte 0 that ends the list; the payload follows it
    out_of_data,  // the file ends where a chunk id or a length field is expected
    bad_length,   // a length below 4, which cannot count its own field
};
struct ChunkStep {
    bool ends;             // the list ends at this step
    bool at_end_of_file;   // a length too small to count its own field: the rest is no payload
    std::uint64_t length;  // bytes to move on by (unless at_end_of_file)
    ChunkEnd end;          // why the list ends, for those who list the chunks
};
ChunkStep next_chunk_step(std::span<const std::uint8_t> head);

// The up to chunk_head_size bytes of a file in memory at `position`, for next_chunk_step: fewer
// where the file ends, none at or past its end.
std::span<const std::uint8_t> chunk_head_at(std::span<const std::uint8_t> data,
                                            std::uint64_t position);

// The little-endian fields of the file.
inline std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
