#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elgtool/batch/converted.hpp"
#include "elgtool/commands/encode_original.hpp"

struct EncodeSettings {
    std::uint32_t depth = 0;  // --depth: 24, 32, or 0: the original's, else 24 when opaque
    int level = 0;            // 1 fastest to 9 smallest; 0: the library's default
    std::uint32_t form = 0;   // 0 short header, 1 or 2 long form
    std::uint32_t aux1 = 0, aux2 = 0;
    std::uint64_t max_pixels = 0;  // a larger input image fails its file; 0: no limit
    bool dry_run = false;          // read, check and compare only: nothing is encoded
};

// What a thread of encode keeps from file to file, in Converted::scratch: the encoder's work
// buffer, and the original (--like DIR) and the output it replaces (--changed, --force) of its
// current input, each read once.
struct EncodeScratch {
    std::vector<std::uint8_t> work;
    Original original;
    Original replaced;
};

// The thread's EncodeScratch, made at its first file.
EncodeScratch& encode_scratch(Converted& out);

// Converts one PNG or BMP file (told apart by their first bytes) to an ELG file that decodes
// to its exact pixels. `original`, when not null, is an ELG file (its problem empty) whose
// header form, bytes 0-2, aux fields and chunks the output keeps, and its depth unless
// settings.depth says one, as elg_edit_depth rules; its size too when it holds_size. Alpha
// dropped at depth 24 is warned about. `existing`, when not null, is the file that the output
// would replace: when it decodes to the very pixels of the input (alpha included, unless
// --depth 24 asked to drop it), nothing is encoded and `out.unchanged` is set.
void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  const Original* original, const std::vector<std::uint8_t>* existing,
                  Converted& out);

// The bytes that encoding an input of `input_size` bytes holds at once (the input, its pixels,
// the encoder's work and output), from the image size that its first bytes claim (a PNG's IHDR,
// a BMP's info header).
std::uint64_t encode_estimate(std::span<const std::uint8_t> head, std::uint64_t input_size,
                              const EncodeSettings& settings);
