/*
 * Parses the fixed header, walks form 2's chunk list to find where the payload starts, and fills
 * the public info from both. What was read before a failure stays in the result.
 */
#include "elg/read_header.hpp"

namespace {

constexpr std::uint32_t depth_24 = 24;
constexpr std::uint32_t depth_32 = 32;

}  // namespace

MemoryHeader read_header(std::span<const std::uint8_t> data) {
    // Truncation is the status until proved otherwise, so the early returns for short data need
    // not set it.
    MemoryHeader h{ELG_TRUNCATED_HEADER, {}, {}, 0};
    if (data.size() <= type_byte) return h;
    const std::uint8_t type = data[type_byte];
    h.info.type_depth = type;
    const int form = header_form(type);
    if (form < 0) {
        h.status = ELG_UNSUPPORTED_TYPE;
        return h;
    }
    h.info.form = static_cast<std::uint32_t>(form);
    if (data.size() < header_size(form)) return h;

    h.header = parse_fixed_header(data.data(), form);
    std::uint64_t position = h.header.payload_offset;
    std::uint32_t chunks = 0;
    if (form == 2) {
        for (;;) {
            const ChunkStep step = next_chunk_step(chunk_head_at(data, position));
            if (step.at_end_of_file) {
                // After a bad length no later position can be trusted, so the payload becomes
                // empty.
                position = data.size();
                break;
            }
            // Moving on before the test takes in the end byte: a 0 at 13 puts the payload at 14.
            position += step.length;
            if (step.ends) break;
            ++chunks;
        }
        h.header.payload_offset = position;
    }
    h.chunks_end = position;

    elg_info& info = h.info;
    info.depth = h.header.depth;
    info.width = h.header.width;
    info.height = h.header.height;
    info.aux1 = h.header.aux1;
    info.aux2 = h.header.aux2;
    info.chunk_count = chunks;
    info.payload_offset = position;
    // A last chunk may reach past the end; without the comparison the unsigned difference would
    // wrap.
    info.payload_size = position < data.size() ? data.size() - position : 0;
    const bool supported = info.depth == depth_24 || info.depth == depth_32;
    h.status = supported ? ELG_OK : ELG_UNSUPPORTED_DEPTH;
    return h;
}
