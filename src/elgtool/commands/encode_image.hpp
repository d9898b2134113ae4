#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elgtool/batch/converted.hpp"

struct EncodeSettings {
    std::uint32_t depth = 0;  // 24, 32, or 0: 24 when every pixel is opaque
    int level = 0;            // 1 fastest to 9 smallest; 0: the library's default
    std::uint32_t form = 0;   // 0 short header, 1 or 2 long form
    std::uint32_t aux1 = 0, aux2 = 0;
    std::uint64_t max_pixels = 0;  // a larger input image fails its file; 0: no limit
    unsigned threads = 0;  // -j: the most threads at once, helpers of one image included; 0: cores
    bool depth_of_original = false;  // `depth` is the original's (--like, --changed), not --depth
    bool same_size = false;  // an image whose size is not that of `like` fails (its original)
    bool dry_run = false;    // read, check and compare only: nothing is encoded
};

// What a thread of encode keeps from file to file, in Converted::scratch: the encoder's work
// buffer, and the original (--like DIR) and existing output (--changed) of its current input.
struct EncodeScratch {
    std::vector<std::uint8_t> work;
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> existing;
};

// The thread's EncodeScratch, made at its first file.
EncodeScratch& encode_scratch(Converted& out);

// Converts one PNG or BMP file (told apart by their first bytes) to an ELG file that decodes
// to its exact pixels. With depth 24 on an image that is not opaque, alpha is dropped with a
// warning. `like`, when not empty, is an ELG file whose header form, bytes 0-2, aux fields and
// chunks the output keeps. `existing`, when not null, is the file that the output would replace:
// when it decodes to the very pixels the output would, nothing is encoded and `out.unchanged`
// is set.
void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  std::span<const std::uint8_t> like, const std::vector<std::uint8_t>* existing,
                  Converted& out);

// The bytes that encoding an input of `input_size` bytes holds at once (the input, its pixels,
// the encoder's work and output), from the image size that its first bytes claim (a PNG's IHDR,
// a BMP's info header).
std::uint64_t encode_estimate(std::span<const std::uint8_t> head, std::uint64_t input_size,
                              const EncodeSettings& settings);
