/*
 * Finds where the payload starts by stepping from chunk to chunk with elg_read_chunk; 0 means null
 * or cut-off data, the largest size_t an unsupported type or a bad chunk length.
 */
#include <cstdint>
#include <limits>

#include "elg/elg.h"

size_t elg_header_size(const void* data, size_t size) {
    constexpr size_t never = std::numeric_limits<size_t>::max();
    if (data == nullptr) return 0;
    elg_chunk chunk{};
    std::uint64_t at = 0;
    for (;;) {
        switch (elg_read_chunk(data, size, at, &chunk)) {
            case ELG_OK: break;
            case ELG_UNSUPPORTED_TYPE: return never;
            default: return 0;  // the fixed header is cut
        }
        switch (chunk.kind) {
            case ELG_CHUNK:
                // Checked first, so a cut chunk's next never becomes a read position.
                if (chunk.cut) return 0;
                at = chunk.next;
                continue;
            case ELG_CHUNKS_END:
            case ELG_CHUNKS_NONE: return static_cast<size_t>(chunk.next);  // inside the data
            case ELG_CHUNKS_BAD_LENGTH: return never;
            case ELG_CHUNKS_CUT: return 0;
        }
        // Reached only by a kind that no case above names.
        return 0;
    }
}
