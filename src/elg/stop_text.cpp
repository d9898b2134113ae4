/*
 * Words why a plane's decoding stopped: as text, as a name without spaces, and as a sentence with
 * its position and progress.
 */
#include "elg/elg.h"
#include "elg/text_out.hpp"

const char* elg_stop_text(elg_stop stop) {
    switch (stop) {
        case ELG_STOP_FULL: return "filled";
        case ELG_STOP_TERMINATOR: return "terminator";
        case ELG_STOP_END_OF_DATA: return "ran out";
        case ELG_STOP_DAMAGED: return "damaged";
    }
    return "unknown";
}

const char* elg_stop_name(elg_stop stop) {
    switch (stop) {
        case ELG_STOP_FULL: return "filled";
        case ELG_STOP_TERMINATOR: return "terminator";
        case ELG_STOP_END_OF_DATA: return "ran_out";
        case ELG_STOP_DAMAGED: return "damaged";
    }
    return "unknown";
}

int elg_stop_is_fault(elg_stop stop) {
    // A terminator before the plane is full is no fault; only running out of data or a damaged
    // code is.
    return stop == ELG_STOP_END_OF_DATA || stop == ELG_STOP_DAMAGED;
}

size_t elg_plane_end_text(const elg_plane_report* plane, uint64_t total, char* text,
                          size_t text_size) {
    if (plane == nullptr || (text == nullptr && text_size != 0)) return 0;
    TextOut out{text, text_size, 0};
    put_text(out, elg_stop_text(plane->stop));
    // A full plane needs no position. Otherwise the text reads like "terminator at byte 40 after
    // 12 of 64 pixels".
    if (plane->stop != ELG_STOP_FULL) {
        put_text(out, " at byte ");
        put_number(out, plane->stop_offset);
        put_text(out, " after ");
        put_number(out, plane->decoded);
        put_text(out, " of ");
        put_number(out, total);
        put_text(out, " pixels");
    }
    // The length counts the whole text, even where the buffer cut it.
    return finish_text(out);
}
