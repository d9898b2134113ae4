/*
 * Answers what a host asks around a decode: whether the header is all there, where the payload
 * starts, how much to read, what to say of a damaged plane, and how to make pixels opaque. No
 * state is kept between calls. header_end and header_size walk the same chunk list, but
 * header_size gives 0 for short and unreadable headers alike, so header_end is the one that tells
 * whether more bytes can help.
 */
#include "host_rules/host_rules.hpp"

#include <cstdio>

namespace host_rules {

namespace {

constexpr std::uint64_t payload_bytes_per_pixel = 6;
constexpr std::uint64_t payload_slack = 65536;

}  // namespace

HeaderEnd header_end(const std::uint8_t* data, std::size_t size) {
    elg_chunk chunk{};
    std::uint64_t at = 0;
    for (;;) {
        const elg_status status = elg_read_chunk(data, size, at, &chunk);
        if (status == ELG_TRUNCATED_HEADER) return HeaderEnd::need_more;
        if (status != ELG_OK) return HeaderEnd::unreadable;
        switch (chunk.kind) {
            case ELG_CHUNK:
                if (chunk.cut) return HeaderEnd::need_more;
                at = chunk.next;
                continue;
            case ELG_CHUNKS_CUT: return HeaderEnd::need_more;
            default: return HeaderEnd::complete;  // the list's end, a length that ends it, none
        }
    }
}

std::uint64_t header_size(const std::uint8_t* data, std::size_t size) {
    elg_chunk chunk{};
    std::uint64_t at = 0;
    while (elg_read_chunk(data, size, at, &chunk) == ELG_OK) {
        switch (chunk.kind) {
            case ELG_CHUNK: at = chunk.next; continue;
            case ELG_CHUNKS_END: return chunk.next;
            case ELG_CHUNKS_NONE: {
                elg_info info{};
                return elg_read_info(data, size, &info) == ELG_OK ? info.payload_offset : 0;
            }
            default: return 0;
        }
    }
    return 0;
}

// An upper bound, not the file's real size: 100x50 pixels give 30000 + 65536 = 95536 bytes after
// payload_offset.
std::uint64_t file_bytes_needed(const elg_info& info) {
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    return info.payload_offset + payload_bytes_per_pixel * pixels + payload_slack;
}

// Returns 0 when there is nothing to report, else the full length as snprintf counts it, which can
// exceed what fitted in `text`.
std::size_t fault_line(const elg_info& info, const elg_report& report, int plane, char* text,
                       std::size_t text_size) {
    const bool alpha = plane == 1;
    if (alpha && info.depth != 32) return 0;
    const elg_plane_report& p = alpha ? report.alpha : report.color;
    if (!elg_stop_is_fault(p.stop)) return 0;
    const char* name = alpha ? "alpha plane " : "colour plane ";
    const std::uint64_t total = std::uint64_t{info.width} * info.height;
    char end[160];
    elg_plane_end_text(&p, total, end, sizeof end);
    const int n = std::snprintf(text, text_size, "%s%s", name, end);
    return n < 0 ? 0 : std::size_t(n);
}

void make_opaque(std::uint8_t* rgba, std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i)
        rgba[4 * i + 3] = 0xFF;
}

}  // namespace host_rules
