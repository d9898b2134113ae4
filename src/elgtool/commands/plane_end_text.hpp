#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elg/elg.h"

// How a plane's stream ended, in words: "filled", "terminator at byte N after P of T pixels",
// "ran out at byte N after P of T pixels", "damaged at byte N after P of T pixels".
std::string plane_end_text(const elg_plane_report& plane, std::uint64_t total);

// The one-word name of the ending, for JSON: "filled", "terminator", "ran_out", "damaged".
const char* plane_end_name(elg_stop stop);

// Whether the stream is short or damaged: the endings a decode warns about.
bool plane_end_is_fault(elg_stop stop);

// The library's warning for each plane whose stream ran out or is damaged, colour first:
// "colour plane ran out at byte 12 after 3 of 16 pixels".
std::vector<std::string> plane_fault_lines(const elg_info& info, const elg_report& report);

// Why `file` is not read as an ELG file, in the library's words: "truncated header",
// "unsupported type/depth 71", "unsupported depth 16", "not an ELG file: it starts like a PNG";
// empty for a file it reads.
std::string refusal_text(std::span<const std::uint8_t> file);
