#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstdint>
#include <vector>

// An ELG image read from a stream, decoded as elgtool decodes it: blue, green, red, alpha,
// straight, rows top to bottom with no padding. A 24-bit image is opaque (alpha 0xFF, as
// elgtool's PNG of it has none); a damaged or short stream gives what its codes reach, and
// 0, 0, 0, 0 (32-bit) or opaque black (24-bit) where none does.
struct ElgPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::vector<std::uint8_t> bgra;
};

// The largest file read and the most pixels decoded (1 GiB of them): beyond them, an error.
inline constexpr std::uint64_t largest_elg_file = std::uint64_t{1} << 30;
inline constexpr std::uint64_t most_elg_pixels = std::uint64_t{1} << 28;

// Reads the rest of `stream` (at most largest_elg_file bytes) into `bytes`.
HRESULT read_whole_stream(IStream* stream, std::vector<std::uint8_t>& bytes);

// The header of `file`, for the size alone: S_OK, or WINCODEC_ERR_BADHEADER for bytes that
// elg_plausible refuses, WINCODEC_ERR_BADIMAGE for an image with no pixels,
// WINCODEC_ERR_IMAGESIZEOUTOFRANGE for one larger than most_elg_pixels.
HRESULT read_elg_size(const std::vector<std::uint8_t>& file, ElgPicture& picture);

// Decodes `file` into `picture` (its size read first); E_OUTOFMEMORY when its pixels cannot be
// allocated.
HRESULT decode_elg_picture(const std::vector<std::uint8_t>& file, ElgPicture& picture);
