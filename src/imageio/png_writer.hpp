#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct PngDeflater;  // imageio/png_deflate.hpp

// How each row is filtered before deflate: Up costs one subtraction a byte; `adaptive` takes
// for each row the filter among all five whose bytes, read as signed, sum smallest (libpng's
// heuristic); `sampled`, the fast levels' choice, deflates a sample of the rows unfiltered and
// adaptive, and codes the adaptive sample as literals and runs (deflate_runs.hpp), and writes
// the whole image the smallest way; `sampled_all` tries each of the four filters for every row
// as well (an image of at most 16 KiB of rows adaptive, untried). Game art of few colours or of
// tiles deflates smallest unfiltered, which the heuristic never chooses, painted art filtered
// row by row, photographs and soft backgrounds filtered and coded as literals and runs.
enum class PngFilter { none, up, sampled, sampled_all, adaptive };

// The filter elgtool decodes with at a deflate level (1 to 12): from level 8 on, every row
// tries all five filters (measured on game art, the search saves about 1.5% and costs a fifth
// of the time at the fast levels, a tenth or less from there); from 4, the default, up to 7
// `sampled_all`; below, `sampled`.
PngFilter png_filter_for_level(int level);

// Buffers one thread reuses from image to image.
struct PngScratch {
    std::vector<std::uint8_t> filtered;  // filter byte and filtered bytes of each row
    std::vector<std::uint8_t> packed;    // the zlib stream
    std::vector<std::uint8_t> spare;     // the palette's stream while the other is tried
    std::vector<std::uint8_t> rows;      // candidate rows of the adaptive filter, RGB rows
    std::vector<std::uint8_t> indices;   // palette indices of an image of few colours
};

// Writes a whole PNG file (signature, IHDR, IDAT, IEND) into `out`: 8-bit RGBA (`alpha`) or
// RGB from `rgba`, tight top-down rows of 4 bytes a pixel, red first, straight alpha. An opaque
// image whose pixels are all grey (red, green and blue equal) is written as 8-bit grey; else
// an image of at most 256 distinct pixels as palette indices of 1, 2, 4 or 8 bits, the fewest
// that hold them (PLTE, and tRNS for alpha;
// one of at most 16 KiB of rows only where that is smaller than full colour), and a grey one
// with alpha as grey and alpha: every reader expands them to the same pixels.
// The deflater sets the level. Gives false when memory runs out or the image is empty (PNG has
// no image of width or height 0).
bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               bool alpha, PngFilter filter, PngDeflater* deflater, PngScratch& scratch,
               std::vector<std::uint8_t>& out);
