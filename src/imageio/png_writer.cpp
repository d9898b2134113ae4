#include "imageio/png_writer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "imageio/png_deflate.hpp"

namespace {

constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t ihdr_size = 13;
constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
// A chunk's length field allows 2^31 - 1 bytes; larger streams are split into several IDAT.
constexpr std::size_t largest_idat = std::size_t{1} << 30;
constexpr std::uint8_t colour_type_grey = 0;
constexpr std::uint8_t colour_type_rgb = 2;
constexpr std::uint8_t colour_type_palette = 3;
constexpr std::uint8_t colour_type_grey_alpha = 4;
constexpr std::uint8_t colour_type_rgba = 6;

enum RowFilter : std::uint8_t { filter_none, filter_sub, filter_up, filter_average, filter_paeth };
constexpr int row_filters = 5;

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                  std::size_t size) {
    const std::size_t at = out.size();
    out.resize(at + chunk_overhead + size);
    std::uint8_t* p = out.data() + at;
    put32(p, static_cast<std::uint32_t>(size));
    std::memcpy(p + 4, type, 4);
    if (size != 0) std::memcpy(p + 8, data, size);
    put32(p + 8 + size, png_crc32(0, p + 4, size + 4));  // type and data
}

// The predictor of the Paeth filter, without branches so that a row's loop runs on vectors.
std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int b_or_c = pb <= pc ? b : c;
    return std::uint8_t(pa <= pb && pa <= pc ? a : b_or_c);
}

// Filters one row of `n` bytes, `bpp` bytes a pixel; `prev` is the row above (zeros for the
// first row). The first pixel has no left neighbour, which the filters take as zeros.
void filter_row(RowFilter f, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::size_t bpp, std::uint8_t* out) {
    const std::size_t first = std::min(bpp, n);
    switch (f) {
        case filter_none: std::memcpy(out, cur, n); return;
        case filter_sub:
            std::memcpy(out, cur, first);
            for (std::size_t i = first; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - cur[i - bpp]);
            return;
        case filter_up:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - prev[i]);
            return;
        case filter_average:
            for (std::size_t i = 0; i < first; ++i)
                out[i] = std::uint8_t(cur[i] - prev[i] / 2);
            for (std::size_t i = first; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - (cur[i - bpp] + prev[i]) / 2);
            return;
        case filter_paeth:
            for (std::size_t i = 0; i < first; ++i)
                out[i] = std::uint8_t(cur[i] - prev[i]);  // the predictor of 0, b, 0 is b
            for (std::size_t i = first; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
            return;
    }
}

// The heuristic libpng uses: the filter whose bytes, read as signed, sum smallest.
std::uint64_t row_cost(const std::uint8_t* row, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

// How the bytes of a row are taken from the source pixels: RGBA as they are, RGB without alpha,
// grey (the red byte of a pixel whose three colours are equal) with or without alpha, or
// palette indices.
enum class Packing { rgba, rgb, grey, grey_alpha, indices };

std::size_t packed_bytes(Packing packing) {
    switch (packing) {
        case Packing::rgba: return 4;
        case Packing::rgb: return 3;
        case Packing::grey_alpha: return 2;
        default: return 1;
    }
}

// The row's bytes in `row` (n bytes), or a pointer into the source where they are already so.
const std::uint8_t* pack_row(const std::uint8_t* src, std::size_t width, Packing packing,
                             std::uint8_t* row) {
    switch (packing) {
        case Packing::rgb:
            for (std::size_t x = 0; x < width; ++x)
                std::memcpy(row + 3 * x, src + 4 * x, 3);
            return row;
        case Packing::grey:
            for (std::size_t x = 0; x < width; ++x)
                row[x] = src[4 * x];
            return row;
        case Packing::grey_alpha:
            for (std::size_t x = 0; x < width; ++x) {
                row[2 * x] = src[4 * x];
                row[2 * x + 1] = src[4 * x + 3];
            }
            return row;
        default: return src;
    }
}

// Rows looked at to choose one filter for a whole image: every sampled_every-th, the cost of
// each candidate on them summed. Pixel art and painted art each have a filter that suits the
// whole image; per row, the choice costs five filterings of every row. Paeth is no candidate: on
// game art it saved 0.6 % more for 6 % more time of the whole decode to PNG.
constexpr std::size_t sampled_every = 16;
constexpr RowFilter sampled_candidates[] = {filter_none, filter_sub, filter_average};

RowFilter sampled_filter(const std::uint8_t* source, std::size_t source_bytes, std::size_t width,
                         std::size_t height, Packing packing, PngScratch& s) {
    const std::size_t bpp = packed_bytes(packing);
    const std::size_t n = width * bpp;
    std::uint8_t* above = s.rows.data();
    std::uint8_t* here = above + n;
    std::uint8_t* candidate = here + n;
    std::uint64_t up = 0;
    std::uint64_t costs[std::size(sampled_candidates)] = {};
    for (std::size_t y = 1; y < height; y += sampled_every) {
        const std::uint8_t* src = source + y * width * source_bytes;
        const std::uint8_t* prev = pack_row(src - width * source_bytes, width, packing, above);
        const std::uint8_t* cur = pack_row(src, width, packing, here);
        filter_row(filter_up, cur, prev, n, bpp, candidate);
        up += row_cost(candidate, n);
        for (std::size_t k = 0; k < std::size(sampled_candidates); ++k) {
            filter_row(sampled_candidates[k], cur, prev, n, bpp, candidate);
            costs[k] += row_cost(candidate, n);
        }
    }
    // Up is the fastest filter to apply, and deflate runs fastest on its output: another must
    // be clearly better to be taken.
    RowFilter best = filter_up;
    std::uint64_t best_cost = up;
    for (std::size_t k = 0; k < std::size(sampled_candidates); ++k) {
        if (costs[k] < best_cost && costs[k] * 8 < up * 7) {
            best = sampled_candidates[k];
            best_cost = costs[k];
        }
    }
    return best;
}

// Filters every row of `source` (`source_bytes` a pixel: 4 for RGBA, 1 for palette indices)
// into s.filtered as rows packed as `packing` says.
void filter_image(const std::uint8_t* source, std::size_t source_bytes, std::size_t width,
                  std::size_t height, Packing packing, PngFilter filter, PngScratch& s) {
    const std::size_t bpp = packed_bytes(packing);
    const std::size_t n = width * bpp;
    std::uint8_t* out = s.filtered.data();
    // Packed rows go to two rotating rows first; the adaptive filter's candidates follow.
    std::uint8_t* packed_rows = s.rows.data();
    std::uint8_t* candidates = packed_rows + 2 * n;
    RowFilter chosen = filter == PngFilter::none ? filter_none : filter_up;
    if (filter == PngFilter::sampled) {
        chosen = sampled_filter(source, source_bytes, width, height, packing, s);
    }
    std::memset(packed_rows, 0, n);  // the row above the first
    const std::uint8_t* prev = packed_rows;
    for (std::size_t y = 0; y < height; ++y, out += n + 1) {
        const std::uint8_t* src = source + y * width * source_bytes;
        const std::uint8_t* cur = pack_row(src, width, packing, packed_rows + (y % 2 == 0 ? n : 0));
        if (filter == PngFilter::adaptive) {
            std::uint64_t best = UINT64_MAX;
            for (int f = 0; f < row_filters; ++f) {
                std::uint8_t* candidate = candidates + std::size_t(f) * n;
                filter_row(RowFilter(f), cur, prev, n, bpp, candidate);
                const std::uint64_t cost = row_cost(candidate, n);
                if (cost < best) best = cost, chosen = RowFilter(f);
            }
            out[0] = chosen;
            std::memcpy(out + 1, candidates + std::size_t(chosen) * n, n);
        } else {
            out[0] = chosen;
            filter_row(chosen, cur, prev, n, bpp, out + 1);
        }
        prev = cur;
    }
}

// Whether every pixel's three colours are equal (a grey image), and whether every alpha is 0xFF.
bool all_grey(const std::uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4)
        if (rgba[0] != rgba[1] || rgba[1] != rgba[2]) return false;
    return true;
}

// A palette for images of few colours: at most 256 distinct pixels, which a PNG stores as
// indices, the colours in PLTE and their alpha in tRNS.
constexpr std::size_t palette_limit = 256;
constexpr std::size_t palette_slots = 1024;  // open addressing, kept under a quarter full
constexpr std::uint32_t opaque_alpha = 0xFF000000;

struct Palette {
    std::uint32_t colours[palette_limit];  // red in the low byte, alpha in the high one
    std::size_t count;
    std::size_t translucent;  // the first entries, those whose alpha is not 0xFF
};

std::uint32_t pixel_at(const std::uint8_t* p, bool alpha) {
    std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return v | (alpha ? std::uint32_t{p[3]} << 24 : opaque_alpha);
}

struct ColourTable {
    std::uint32_t key[palette_slots];
    std::int16_t index[palette_slots];  // -1: empty slot
};

std::size_t slot_of(const ColourTable& t, std::uint32_t colour) {
    std::size_t slot = (colour * 0x9E3779B1u) >> 22;  // the top 10 bits
    while (t.index[slot] >= 0 && t.key[slot] != colour)
        slot = (slot + 1) % palette_slots;
    return slot;
}

// Gives false as soon as the image has more than 256 colours; else the palette, translucent
// entries first, and each pixel's index in `indices`.
bool find_palette(const std::uint8_t* rgba, std::size_t pixels, bool alpha, Palette& palette,
                  std::vector<std::uint8_t>& indices) {
    ColourTable table;
    std::fill(std::begin(table.index), std::end(table.index), std::int16_t{-1});
    palette.count = 0;
    std::uint32_t last = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t colour = pixel_at(rgba + 4 * i, alpha);
        if (have_last && colour == last) continue;
        last = colour, have_last = true;
        const std::size_t slot = slot_of(table, colour);
        if (table.index[slot] >= 0) continue;
        if (palette.count == palette_limit) return false;
        table.key[slot] = colour;
        table.index[slot] = static_cast<std::int16_t>(palette.count);
        palette.colours[palette.count++] = colour;
    }
    std::stable_partition(palette.colours, palette.colours + palette.count,
                          [](std::uint32_t c) { return (c & opaque_alpha) != opaque_alpha; });
    palette.translucent = 0;
    for (std::size_t i = 0; i < palette.count; ++i) {
        if ((palette.colours[i] & opaque_alpha) != opaque_alpha) palette.translucent = i + 1;
        table.index[slot_of(table, palette.colours[i])] = static_cast<std::int16_t>(i);
    }
    indices.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        indices[i] =
            static_cast<std::uint8_t>(table.index[slot_of(table, pixel_at(rgba + 4 * i, alpha))]);
    return true;
}

}  // namespace

bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               bool alpha, PngFilter filter, PngDeflater* deflater, PngScratch& scratch,
               std::vector<std::uint8_t>& out) {
    if (width == 0 || height == 0) return false;
    try {
        const std::size_t pixels = std::size_t{width} * height;
        // An opaque grey image is smallest as grey samples, filtered; else an image of few
        // colours as palette indices (filtered not at all, as libpng does: differences of
        // indices mean nothing), and a grey one with alpha as grey and alpha.
        const bool grey = all_grey(rgba.data(), pixels);
        Palette palette;
        const bool indexed =
            !(grey && !alpha) && find_palette(rgba.data(), pixels, alpha, palette, scratch.indices);
        const Packing packing = indexed ? Packing::indices
                                : grey  ? (alpha ? Packing::grey_alpha : Packing::grey)
                                : alpha ? Packing::rgba
                                        : Packing::rgb;
        if (indexed) filter = PngFilter::none;
        const std::size_t row_bytes = std::size_t{width} * packed_bytes(packing);
        const std::size_t filtered_size = (row_bytes + 1) * height;
        scratch.filtered.resize(filtered_size);
        scratch.rows.resize(row_bytes * (filter == PngFilter::adaptive ? 7 : 3));
        filter_image(indexed ? scratch.indices.data() : rgba.data(), indexed ? 1 : 4, width, height,
                     packing, filter, scratch);
        scratch.packed.resize(png_deflate_bound(deflater, filtered_size));
        const std::size_t packed = png_deflate(deflater, scratch.filtered.data(), filtered_size,
                                               scratch.packed.data(), scratch.packed.size());
        if (packed == 0) return false;  // cannot happen with the bound's room

        out.clear();
        out.reserve(signature.size() + 5 * chunk_overhead + ihdr_size + 4 * palette_limit + packed +
                    (packed / largest_idat) * chunk_overhead);
        out.insert(out.end(), signature.begin(), signature.end());
        std::uint8_t ihdr[ihdr_size] = {};
        put32(ihdr, width);
        put32(ihdr + 4, height);
        ihdr[8] = 8;  // bits per sample; compression, filter method and interlace stay 0
        ihdr[9] = indexed ? colour_type_palette
                  : grey  ? (alpha ? colour_type_grey_alpha : colour_type_grey)
                  : alpha ? colour_type_rgba
                          : colour_type_rgb;
        append_chunk(out, "IHDR", ihdr, ihdr_size);
        if (indexed) {
            std::uint8_t plte[3 * palette_limit], trns[palette_limit];
            for (std::size_t i = 0; i < palette.count; ++i) {
                const std::uint32_t c = palette.colours[i];
                plte[3 * i] = static_cast<std::uint8_t>(c);
                plte[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
                plte[3 * i + 2] = static_cast<std::uint8_t>(c >> 16);
                trns[i] = static_cast<std::uint8_t>(palette.colours[i] >> 24);
            }
            append_chunk(out, "PLTE", plte, 3 * palette.count);
            if (palette.translucent != 0) append_chunk(out, "tRNS", trns, palette.translucent);
        }
        for (std::size_t at = 0; at < packed; at += largest_idat) {
            append_chunk(out, "IDAT", scratch.packed.data() + at,
                         std::min(largest_idat, packed - at));
        }
        append_chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
