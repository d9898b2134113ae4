/*
 * Maps each status to a fixed English text. The strings are literals, so a caller must not free
 * them.
 */
#include "elg/elg.h"

const char* elg_status_text(elg_status status) {
    switch (status) {
        case ELG_OK: return "success";
        case ELG_TRUNCATED_HEADER: return "truncated header";
        case ELG_UNSUPPORTED_TYPE: return "unsupported type/depth";
        case ELG_UNSUPPORTED_DEPTH: return "unsupported depth";
        case ELG_TOO_LARGE: return "image too large";
        case ELG_BUFFER_TOO_SMALL: return "buffer too small";
        case ELG_INVALID_ARGUMENT: return "invalid argument";
        case ELG_CANCELLED: return "cancelled";
    }
    // Reached only by a value that is none of the cases above.
    return "unknown status";
}
