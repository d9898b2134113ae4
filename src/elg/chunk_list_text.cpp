/*
 * Walks the chunk list until a read fails or yields something other than a chunk, then words a cut
 * list or a bad length as text.
 */
#include "elg/elg.h"
#include "elg/text_out.hpp"

size_t elg_chunk_list_text(const void* data, size_t size, char* text, size_t text_size) {
    // Null `text` passes only with a `text_size` of 0.
    if (text == nullptr && text_size != 0) return 0;
    TextOut out{text, text_size, 0};
    elg_chunk chunk{};
    std::uint64_t at = 0;
    while (elg_read_chunk(data, size, at, &chunk) == ELG_OK && chunk.kind == ELG_CHUNK)
        at = chunk.next;
    // The kind left in `chunk`, not the read's return value, picks the message; other kinds put no
    // text.
    if (chunk.kind == ELG_CHUNKS_CUT) {
        put_text(out, "chunk list is cut: the file ends at byte ");
        put_number(out, size);
        put_text(out, ", before the byte 0 that ends the list");
    } else if (chunk.kind == ELG_CHUNKS_BAD_LENGTH) {
        put_text(out, "chunk list is bad: the chunk at byte ");
        put_number(out, chunk.offset);
        put_text(out, " has a length of ");
        put_number(out, chunk.length);
        put_text(out, ", less than its own 4 bytes");
    }
    return finish_text(out);
}
