#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct libdeflate_compressor;

// How each row is filtered before deflate: Up costs one subtraction a byte and suits the fast
// levels; the per-row choice among all five filters (the smallest sum of absolute differences,
// as libpng chooses) is slower and pays at the small levels.
enum class PngFilter { none, up, adaptive };

// Buffers one thread reuses from image to image.
struct PngScratch {
    std::vector<std::uint8_t> filtered;  // filter byte and filtered bytes of each row
    std::vector<std::uint8_t> packed;    // the zlib stream
    std::vector<std::uint8_t> rows;      // candidate rows of the adaptive filter, RGB rows
    std::vector<std::uint8_t> indices;   // palette indices of an image of few colours
};

// Writes a whole PNG file (signature, IHDR, IDAT, IEND) into `out`: 8-bit RGBA (`alpha`) or
// RGB from `rgba`, tight top-down rows of 4 bytes a pixel, red first, straight alpha. An image
// of at most 256 distinct pixels is written as 8-bit palette indices instead (PLTE, and tRNS
// for alpha), which every reader expands to the same pixels. The compressor sets the level. Gives false when memory runs out or the image is empty
// (PNG has no image of width or height 0).
bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               bool alpha, PngFilter filter, libdeflate_compressor* compressor, PngScratch& scratch,
               std::vector<std::uint8_t>& out);
