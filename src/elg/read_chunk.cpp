/*
 * Reads one step of the chunk list per call and keeps no state in between. A caller starts with
 * offset 0 and passes `next` back as long as the kind is ELG_CHUNK; the fixed header is checked
 * anew each time.
 */
#include <span>

#include "elg/elg.h"
#include "elg/header_rules.hpp"

namespace {

elg_chunk_kind kind_of(ChunkEnd end) {
    switch (end) {
        case ChunkEnd::none: return ELG_CHUNK;
        case ChunkEnd::end_byte: return ELG_CHUNKS_END;
        case ChunkEnd::out_of_data: return ELG_CHUNKS_CUT;
        case ChunkEnd::bad_length: return ELG_CHUNKS_BAD_LENGTH;
    }
    return ELG_CHUNKS_CUT;
}

}  // namespace

elg_status elg_read_chunk(const void* data, size_t size, uint64_t offset, elg_chunk* chunk) {
    if (chunk == nullptr) return ELG_INVALID_ARGUMENT;
    *chunk = {};
    if (data == nullptr && size != 0) return ELG_INVALID_ARGUMENT;
    const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(data), size);
    if (size <= type_byte) return ELG_TRUNCATED_HEADER;
    const int form = header_form(file[type_byte]);
    if (form < 0) return ELG_UNSUPPORTED_TYPE;
    if (size < header_size(form)) return ELG_TRUNCATED_HEADER;
    if (form != 2) {
        chunk->kind = ELG_CHUNKS_NONE;
        // Only form 2 has a list; in the other forms the payload follows the fixed header at once.
        chunk->offset = chunk->next = header_size(form);
        return ELG_OK;
    }
    if (offset == 0) offset = long_header_size;
    if (offset < long_header_size) return ELG_INVALID_ARGUMENT;

    const std::span<const std::uint8_t> head = chunk_head_at(file, offset);
    const ChunkStep step = next_chunk_step(head);
    chunk->kind = kind_of(step.end);
    chunk->offset = offset;
    // The payload offset once the list has ended, as read_header finds it.
    chunk->next = step.at_end_of_file ? std::uint64_t{size} : offset + step.length;
    // The rejected length is still handed out, so that a caller can show it.
    if (step.end == ChunkEnd::bad_length) chunk->length = le32(head.data() + 1);
    if (step.end != ChunkEnd::none) return ELG_OK;

    // A whole chunk head lies inside the data, so body_offset <= size.
    const std::uint64_t body_offset = offset + chunk_head_size;
    // The step counts the id and the length field too: a length of 10 gives a step of 11 and a
    // body of 6.
    const std::uint64_t body_size = step.length - chunk_head_size;
    const std::uint64_t room = size - body_offset;
    chunk->id = head[0];
    chunk->length = le32(head.data() + 1);
    chunk->body_offset = body_offset;
    // In a file of 20 bytes, that chunk at offset 13 has its body at 18 and room for 2: the size
    // becomes 2 and `cut` is set, while `next` is 24, past the end.
    chunk->body_size = body_size <= room ? body_size : room;
    chunk->cut = body_size > room;
    return ELG_OK;
}
