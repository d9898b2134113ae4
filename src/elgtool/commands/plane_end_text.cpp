/*
 * Turns the library's plane and refusal messages into C++ strings, asking for each length with a
 * null buffer, then filling a string of that size.
 */
#include "elgtool/commands/plane_end_text.hpp"

std::string plane_end_text(const elg_plane_report& plane, std::uint64_t total) {
    std::string text(elg_plane_end_text(&plane, total, nullptr, 0), '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator.
    elg_plane_end_text(&plane, total, text.data(), text.size() + 1);
    return text;
}

const char* plane_end_name(elg_stop stop) {
    return elg_stop_name(stop);
}

bool plane_end_is_fault(elg_stop stop) {
    return elg_stop_is_fault(stop) != 0;
}

std::vector<std::string> plane_fault_lines(const elg_info& info, const elg_report& report) {
    std::vector<std::string> lines;
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        std::string text(elg_plane_fault_text(&info, &report, plane, nullptr, 0), '\0');
        // A length of zero means no warning for this plane, so it adds no line.
        if (text.empty()) continue;
        elg_plane_fault_text(&info, &report, plane, text.data(), text.size() + 1);
        lines.push_back(std::move(text));
    }
    return lines;
}

std::string refusal_text(std::span<const std::uint8_t> file) {
    std::string text(elg_refusal_text(file.data(), file.size(), nullptr, 0), '\0');
    elg_refusal_text(file.data(), file.size(), text.data(), text.size() + 1);
    return text;
}
