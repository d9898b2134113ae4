#pragma once

#include <cstdint>
#include <span>
#include <vector>

// An ELG image decoded as elgtool decodes it: blue, green, red, alpha, straight, rows top to
// bottom with no padding. A 24-bit image is opaque (alpha 0xFF, as elgtool's PNG of it has
// none); a damaged or short stream gives what its codes reach, and 0, 0, 0, 0 (32-bit) or
// opaque black (24-bit) where none does. Plain C++, so that it is fuzzed on Linux too.
struct ElgPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::vector<std::uint8_t> bgra;
};

// The largest file read and the most pixels decoded (1 GiB of them): beyond them, an error.
inline constexpr std::uint64_t largest_elg_file = std::uint64_t{1} << 30;
inline constexpr std::uint64_t most_elg_pixels = std::uint64_t{1} << 28;

enum class PictureStatus {
    ok,
    not_elg,    // bytes that elg_plausible refuses
    no_pixels,  // an ELG file of zero width or height, which nothing can show
    too_large,  // more than most_elg_pixels
    no_memory,
};

// The header of `file`, for the size alone (`bgra` left empty).
PictureStatus read_elg_size(std::span<const std::uint8_t> file, ElgPicture& picture);

// Decodes `file` into `picture`, its size read first.
PictureStatus decode_elg_picture(std::span<const std::uint8_t> file, ElgPicture& picture);
