#pragma once

#include <cstdint>
#include <span>

// Which other image format a file's first bytes start like, for the plausibility rule and the
// refusal's words.
//
// ELG files have no magic number: bytes 0 to 2 are never examined (files this project writes put
// "ELG" there, other writers anything), byte 3 is 1, 2, 24 or 32, and every field after it may
// hold any value. So no rule of first bytes can both take every ELG file and refuse every file of
// another format; what the rule gives up must be what ELG files cannot rely on. A file is taken
// for another format only where that format's signature fills bytes 0 to 2 (or more) and the
// header fields there agree with each other as that format's reader requires: the ELG files given
// up are those whose free bytes spell such a signature and whose later fields happen to agree
// too. None of them is one this project writes ("ELG" fails every signature), nor one whose free
// bytes are all zero (the value other writers most likely leave: it is no WBMP, TGA or ICO);
// of 20 million headers with random free bytes and random fields, 19 in a million are given up,
// most of them as WBMP (two zero bytes, then a width). Formats whose signature leaves byte 3
// other than 1, 2, 24 and 32 give up no ELG file: they are named only. Each format's cases are
// said at it in other_formats.cpp.
struct OtherFormat {
    const char* name;     // "JPEG", "PPM", ...
    const char* article;  // "a" or "an", as the name is said
};

// The format that `head` (a file's first bytes, any number of them) starts like; a null name
// for none. Decided on the bytes there: a header cut short is judged by what it holds.
OtherFormat other_format(std::span<const std::uint8_t> head);
