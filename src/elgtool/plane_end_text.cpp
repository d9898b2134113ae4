#include "elgtool/plane_end_text.hpp"

std::string plane_end_text(const elg_plane_report& plane, std::uint64_t total) {
    if (plane.stop == ELG_STOP_FULL) return "filled";
    const char* how = plane.stop == ELG_STOP_TERMINATOR ? "terminator"
                      : plane.stop == ELG_STOP_DAMAGED  ? "damaged"
                                                        : "ran out";
    return std::string(how) + " at byte " + std::to_string(plane.stop_offset) + " after " +
           std::to_string(plane.decoded) + " of " + std::to_string(total) + " pixels";
}

const char* plane_end_name(elg_stop stop) {
    switch (stop) {
        case ELG_STOP_FULL: return "filled";
        case ELG_STOP_TERMINATOR: return "terminator";
        case ELG_STOP_END_OF_DATA: return "ran_out";
        case ELG_STOP_DAMAGED: return "damaged";
    }
    return "unknown";
}

bool plane_end_is_fault(elg_stop stop) {
    return stop == ELG_STOP_END_OF_DATA || stop == ELG_STOP_DAMAGED;
}

std::string header_refusal(elg_status status, const elg_info& info) {
    switch (status) {
        case ELG_UNSUPPORTED_TYPE:
            return "unsupported type/depth " + std::to_string(info.type_depth);
        case ELG_UNSUPPORTED_DEPTH: return "unsupported depth " + std::to_string(info.depth);
        default: return elg_status_text(status);
    }
}
