#pragma once

#include <cstdint>
#include <string>

#include "elg/elg.h"

// How a plane's stream ended, in words: "filled", "terminator at byte N after P of T pixels",
// "ran out at byte N after P of T pixels", "damaged at byte N after P of T pixels".
std::string plane_end_text(const elg_plane_report& plane, std::uint64_t total);

// The one-word name of the ending, for JSON: "filled", "terminator", "ran_out", "damaged".
const char* plane_end_name(elg_stop stop);

// Whether the stream is short or damaged: the endings a decode warns about.
bool plane_end_is_fault(elg_stop stop);

// The reason a header is refused, as rastify words it: "truncated header", "unsupported
// type/depth N", "unsupported depth N".
std::string header_refusal(elg_status status, const elg_info& info);
