#pragma once

#include <cstdint>
#include <span>

#include "elgtool/run_batch.hpp"

enum class OutputFormat { png, bmp, bmp5, pam };

struct DecodeSettings {
    OutputFormat format = OutputFormat::png;
    int level = 0;  // PNG: 1 fastest to 12 smallest
    bool strict = false;
    std::uint64_t max_pixels = 0;  // a larger image fails its file; 0: no limit
    bool dry_run = false;          // decode and judge only: the PNG is not compressed
};

// Converts one ELG file to the chosen format: the pixels elg_decode gives, which are rastify's.
// A short or damaged stream is converted with a warning saying where it stopped, or, `strict`,
// is a failure.
void decode_elg(std::span<const std::uint8_t> input, const DecodeSettings& settings,
                Converted& out);

// The bytes that decode_elg holds at once for an input of `input_size` bytes (the input, its
// buffers, the output), from its header in `head`; for the memory budget of run_batch.
std::uint64_t decode_estimate(std::span<const std::uint8_t> head, std::uint64_t input_size,
                              const DecodeSettings& settings);

// The file name extension of the format, with its dot.
const char* format_extension(OutputFormat format);
