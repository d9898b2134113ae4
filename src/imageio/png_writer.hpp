#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct PngDeflater;  // imageio/png_deflate.hpp

// How each row is filtered before deflate: Up costs one subtraction a byte; `sampled` takes one
// filter for the whole image, None, Sub, Up or Average, the one whose bytes on every 16th row sum
// smallest (as signed bytes, libpng's measure; Up unless another is clearly smaller), which costs
// little more and suits the fast levels; the per-row choice among all five filters by that
// measure is slower and pays at the small levels.
enum class PngFilter { none, up, sampled, adaptive };

// Buffers one thread reuses from image to image.
struct PngScratch {
    std::vector<std::uint8_t> filtered;  // filter byte and filtered bytes of each row
    std::vector<std::uint8_t> packed;    // the zlib stream
    std::vector<std::uint8_t> rows;      // candidate rows of the adaptive filter, RGB rows
    std::vector<std::uint8_t> indices;   // palette indices of an image of few colours
};

// Writes a whole PNG file (signature, IHDR, IDAT, IEND) into `out`: 8-bit RGBA (`alpha`) or
// RGB from `rgba`, tight top-down rows of 4 bytes a pixel, red first, straight alpha. An opaque
// image whose pixels are all grey (red, green and blue equal) is written as 8-bit grey; else
// an image of at most 256 distinct pixels as 8-bit palette indices (PLTE, and tRNS for alpha),
// and a grey one with alpha as grey and alpha: every reader expands them to the same pixels.
// The deflater sets the level. Gives false when memory runs out or the image is empty (PNG has
// no image of width or height 0).
bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               bool alpha, PngFilter filter, PngDeflater* deflater, PngScratch& scratch,
               std::vector<std::uint8_t>& out);
