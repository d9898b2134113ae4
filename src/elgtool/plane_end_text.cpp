/*
 * Gives the elg library's C results on plane ends and statuses as C++ strings and bools;
 * header_refusal adds the offending number for an unsupported type or depth.
 */
#include "elgtool/plane_end_text.hpp"

std::string plane_end_text(const elg_plane_report& plane, std::uint64_t total) {
    // The first call, without a buffer, only measures the text; the second fills it, the extra 1
    // being the string's own terminator.
    std::string text(elg_plane_end_text(&plane, total, nullptr, 0), '\0');
    elg_plane_end_text(&plane, total, text.data(), text.size() + 1);
    return text;
}

const char* plane_end_name(elg_stop stop) {
    return elg_stop_name(stop);
}

bool plane_end_is_fault(elg_stop stop) {
    return elg_stop_is_fault(stop) != 0;
}

std::string header_refusal(elg_status status, const elg_info& info) {
    switch (status) {
        case ELG_UNSUPPORTED_TYPE:
            return "unsupported type/depth " + std::to_string(info.type_depth);
        case ELG_UNSUPPORTED_DEPTH: return "unsupported depth " + std::to_string(info.depth);
        default: return elg_status_text(status);
    }
}
