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

// Width times height, from the header in `head`; 0 when it says none.
std::uint64_t input_pixels(std::span<const std::uint8_t> head);
