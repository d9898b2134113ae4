#pragma once

#include <cstdint>
#include <span>

// Which other image format a file's first bytes start like, for the plausibility rule and the
// refusal's words. ELG files have no magic number: bytes 0 to 2 are never examined, and byte 3
// is only 1, 2, 24 or 32. So the rule takes a file for another format only where that format's
// own signature holds and its header agrees with itself in the bytes there; what it gives up are
// ELG files whose free bytes 0 to 2 spell such a signature and whose fields after them happen to
// make that format's header too (the cases are said at each format in other_formats.cpp).
struct OtherFormat {
    const char* name;     // "JPEG", "PPM", ...
    const char* article;  // "a" or "an", as the name is said
};

// The format that `head` (a file's first bytes, any number of them) starts like; a null name
// for none. Decided on the bytes there: a header cut short is judged by what it holds.
OtherFormat other_format(std::span<const std::uint8_t> head);
