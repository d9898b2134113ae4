#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "elgtool/batch/input_head.hpp"

// What a file is, told from its first bytes: an ELG header elg_read_info accepts, the PNG
// signature, or a BMP file header ("BM" and a header size a BMP has). ELG is tried first, since
// an ELG file's first three bytes may be anything.
enum class InputKind { elg, png, bmp, unknown };

// From the first input_head_bytes of a file (or all of a shorter one).
InputKind input_kind(std::span<const std::uint8_t> head);

// "ELG", "PNG", "BMP".
const char* input_kind_name(InputKind kind);

// The failure of a file that a command does not read, naming what it is instead: "not an ELG
// file: it starts like a PNG" (`wanted_name` "an ELG file"); "" when it is `wanted` (PNG and
// BMP count as one) or nothing known (the reader then says what is wrong).
std::string wrong_kind_reason(std::span<const std::uint8_t> head, InputKind wanted,
                              const char* wanted_name);

// What a file is and the size its header claims, read from its first bytes as the readers
// read them: an ELG header by elg_read_info, a PNG's IHDR, a BMP's info header (16-bit sizes in
// the 12-byte core header, else a 32-bit width and a height that is negative for top-down rows).
struct InputSize {
    InputKind kind;
    bool known;  // false where `head` ends before the size, a PNG does not start with its
                 // IHDR, or a BMP's width is negative: the reader refuses those
    std::uint64_t width, height;
};
InputSize input_size(std::span<const std::uint8_t> head);

// Width times height, from the header in `head`; 0 when it says none.
std::uint64_t input_pixels(std::span<const std::uint8_t> head);
