#include "gimp/viewer_rules.hpp"

namespace {

// No colour code takes more than 4 bytes a pixel and no alpha code more than 2 a byte, but the
// last code of a plane may run past it: a literal run of 8224 pixels takes 24674 bytes.
constexpr std::uint64_t payload_bytes_per_pixel = 6;
constexpr std::uint64_t payload_slack = 65536;

}  // namespace

std::uint64_t header_size(std::span<const std::uint8_t> file) {
    elg_chunk chunk{};
    std::uint64_t at = 0;
    while (elg_read_chunk(file.data(), file.size(), at, &chunk) == ELG_OK) {
        switch (chunk.kind) {
            case ELG_CHUNK: at = chunk.next; continue;
            case ELG_CHUNKS_END: return chunk.next;
            case ELG_CHUNKS_NONE: {
                elg_info info{};
                return elg_read_info(file.data(), file.size(), &info) == ELG_OK
                           ? info.payload_offset
                           : 0;
            }
            default: return 0;
        }
    }
    return 0;
}

bool header_complete(std::span<const std::uint8_t> file) {
    elg_chunk chunk{};
    std::uint64_t at = 0;
    for (;;) {
        const elg_status status = elg_read_chunk(file.data(), file.size(), at, &chunk);
        if (status == ELG_TRUNCATED_HEADER) return false;
        if (status != ELG_OK) return true;
        switch (chunk.kind) {
            case ELG_CHUNK:
                if (chunk.cut) return false;
                at = chunk.next;
                continue;
            case ELG_CHUNKS_CUT: return false;
            default: return true;  // the list's end, a length that ends it, or no list
        }
    }
}

std::uint64_t payload_bound(const elg_info& info) {
    return payload_bytes_per_pixel * info.width * info.height + payload_slack;
}

std::vector<std::string> fault_lines(const elg_info& info, const elg_report& report) {
    const std::uint64_t total = std::uint64_t{info.width} * info.height;
    const struct {
        const char* name;
        const elg_plane_report& plane;
        bool present;
    } planes[] = {{"colour", report.color, true}, {"alpha", report.alpha, info.depth == 32}};
    std::vector<std::string> lines;
    for (const auto& p : planes) {
        if (!p.present || !elg_stop_is_fault(p.plane.stop)) continue;
        std::string text(elg_plane_end_text(&p.plane, total, nullptr, 0), '\0');
        elg_plane_end_text(&p.plane, total, text.data(), text.size() + 1);
        lines.push_back(std::string(p.name) + " plane " + text);
    }
    return lines;
}
