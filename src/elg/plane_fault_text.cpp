/*
 * Words the fault of one plane of a decode report, the plane's name first, into the caller's
 * buffer, and returns the length of the whole text even where it was cut.
 */
#include "elg/elg.h"
#include "elg/text_out.hpp"

#include <cstdint>

size_t elg_plane_fault_text(const elg_info* info, const elg_report* report, elg_plane plane,
                            char* text, size_t text_size) {
    if (text == nullptr && text_size != 0) return 0;
    TextOut out{text, text_size, 0};
    const elg_plane_report* p = nullptr;
    const char* name = "";
    if (info != nullptr && report != nullptr) {
        if (plane == ELG_PLANE_COLOR) {
            p = &report->color;
            name = "colour plane ";
        } else if (plane == ELG_PLANE_ALPHA && info->depth == 32) {
            p = &report->alpha;
            name = "alpha plane ";
        }
    }
    if (p == nullptr || !elg_stop_is_fault(p->stop)) return finish_text(out);
    put_text(out, name);
    // The plane's own words follow, cut where the caller's buffer ends.
    const std::size_t room = out.length < text_size ? text_size - out.length : 0;
    // With 20 bytes, "colour plane " takes 13 and leaves 7 here; with 13 or fewer, nothing is left
    // and only the length still grows.
    char* rest = room != 0 ? text + out.length : nullptr;
    out.length += elg_plane_end_text(p, std::uint64_t{info->width} * info->height, rest, room);
    return finish_text(out);
}
