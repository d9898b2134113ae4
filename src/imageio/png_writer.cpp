#include "imageio/png_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "imageio/deflate_runs.hpp"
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

#ifdef __SSE2__
__m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The Paeth predictors of 16 bytes, chosen in 16-bit lanes as paeth() chooses: b where pb < pa,
// then c where pc is below the smaller of the two, else a (as libpng's SSE2 code does).
[[gnu::always_inline]] inline __m128i paeth16(__m128i a8, __m128i b8, __m128i c8) {
    const __m128i zero = _mm_setzero_si128();
    const auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const auto half = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i b_c = _mm_sub_epi16(b, c), a_c = _mm_sub_epi16(a, c);
        const __m128i pa = magnitude(b_c), pb = magnitude(a_c);
        const __m128i pc = magnitude(_mm_add_epi16(b_c, a_c));
        const __m128i take_b = _mm_cmplt_epi16(pb, pa);
        const __m128i a_or_b = select(take_b, b, a);
        return select(_mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb)), c, a_or_b);
    };
    const __m128i low =
        half(_mm_unpacklo_epi8(a8, zero), _mm_unpacklo_epi8(b8, zero), _mm_unpacklo_epi8(c8, zero));
    const __m128i high =
        half(_mm_unpackhi_epi8(a8, zero), _mm_unpackhi_epi8(b8, zero), _mm_unpackhi_epi8(c8, zero));
    return _mm_packus_epi16(low, high);
}
#endif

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
        case filter_paeth: {
            for (std::size_t i = 0; i < first; ++i)
                out[i] = std::uint8_t(cur[i] - prev[i]);  // the predictor of 0, b, 0 is b
            std::size_t i = first;
#ifdef __SSE2__
            for (; i + 16 <= n; i += 16) {
                const __m128i predicted =
                    paeth16(load16(cur + i - bpp), load16(prev + i), load16(prev + i - bpp));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_sub_epi8(load16(cur + i), predicted));
            }
#endif
            for (; i < n; ++i)
                out[i] = std::uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
            return;
        }
    }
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
        case Packing::rgb: {
            std::size_t x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four pixels at a time, in two words: a few shifts instead of four copies.
                for (; x + 4 <= width; x += 4) {
                    std::uint64_t p01, p23;
                    std::memcpy(&p01, src + 4 * x, 8);
                    std::memcpy(&p23, src + 4 * x + 8, 8);
                    const std::uint64_t first =
                        (p01 & 0xFFFFFF) | (p01 >> 32 & 0xFFFFFF) << 24 | (p23 & 0xFFFF) << 48;
                    const std::uint32_t last =
                        std::uint32_t(p23 >> 16 & 0xFF) | std::uint32_t(p23 >> 32 & 0xFFFFFF) << 8;
                    std::memcpy(row + 3 * x, &first, 8);
                    std::memcpy(row + 3 * x + 8, &last, 4);
                }
            }
            for (; x < width; ++x)
                std::memcpy(row + 3 * x, src + 4 * x, 3);
            return row;
        }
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

// Makes a scratch buffer at least `size` bytes; never shrinks it, so that the images of a run
// after the largest zero no memory.
void grow(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
}

// The pixels to filter: `source_bytes` a pixel (4 for RGBA, 1 for palette indices), each row
// packed as `packing` says.
struct Source {
    const std::uint8_t* pixels;
    std::size_t source_bytes;
    std::size_t width, height;
    Packing packing;
};

const std::uint8_t* packed_row(const Source& src, std::size_t y, std::uint8_t* row) {
    return pack_row(src.pixels + y * src.width * src.source_bytes, src.width, src.packing, row);
}

// A filtered byte's cost in libpng's heuristic: its distance from zero as a signed byte.
inline std::uint32_t byte_cost(std::uint8_t v) {
    return std::min<std::uint32_t>(v, 256u - v);
}

// The same of a difference of two bytes (-255 to 255), taken modulo 256.
inline std::uint16_t cost16(std::int16_t d) {
    const std::uint16_t v = std::uint16_t(d) & 0xFF;
    return std::uint16_t(std::min<std::uint16_t>(v, std::uint16_t(256 - v)));
}

#ifdef __SSE2__
// The five costs of 16 bytes at a time from byte bpp on, added to `cost`, and the bytes as Paeth
// filters them in `paeth_out`; gives where the bytes left (fewer than 16) begin. Bytes as signed:
// the cost of v is min(v, -v) as unsigned bytes, which psadbw sums; Average's predictor is the
// rounded-up mean less the lost bit.
std::size_t vector_costs(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                         std::size_t bpp, std::uint64_t (&cost)[row_filters],
                         std::uint8_t* paeth_out) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i sums[row_filters] = {zero, zero, zero, zero, zero};
    const auto add_cost = [&](int f, __m128i v) {
        const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
        sums[f] = _mm_add_epi64(sums[f], _mm_sad_epu8(magnitude, zero));
    };
    std::size_t i = std::min(bpp, n);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load16(cur + i), a = load16(cur + i - bpp), b = load16(prev + i);
        const __m128i c = load16(prev + i - bpp);
        add_cost(filter_none, x);
        add_cost(filter_sub, _mm_sub_epi8(x, a));
        add_cost(filter_up, _mm_sub_epi8(x, b));
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        add_cost(filter_average, _mm_sub_epi8(x, mean));
        const __m128i by_paeth = _mm_sub_epi8(x, paeth16(a, b, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(paeth_out + i), by_paeth);
        add_cost(filter_paeth, by_paeth);
    }
    for (int f = 0; f < row_filters; ++f) {
        std::uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums[f]);
        cost[f] += halves[0] + halves[1];
    }
    return i;
}
#endif

// The filter whose bytes, read as signed, sum smallest (libpng's heuristic), and the row as Paeth
// filters it in `paeth_out` (the dearest filter, often the one chosen); all five costs taken in
// one pass over the row: on SSE2 vectors where the compiler has them, the bytes they
// leave in 16-bit lanes that it vectorises.
RowFilter cheapest_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                          std::size_t bpp, std::uint8_t* paeth_out) {
    std::uint64_t cost[row_filters] = {};
    const std::size_t first = std::min(bpp, n);
    for (std::size_t i = 0; i < first; ++i) {  // no left neighbour: Sub is None, Paeth is Up
        cost[filter_none] += byte_cost(cur[i]);
        cost[filter_sub] += byte_cost(cur[i]);
        cost[filter_up] += byte_cost(std::uint8_t(cur[i] - prev[i]));
        cost[filter_average] += byte_cost(std::uint8_t(cur[i] - prev[i] / 2));
        paeth_out[i] = std::uint8_t(cur[i] - prev[i]);
        cost[filter_paeth] += byte_cost(paeth_out[i]);
    }
    std::size_t i = first;
#ifdef __SSE2__
    i = vector_costs(cur, prev, n, bpp, cost, paeth_out);
#endif
    // 16-bit arithmetic and sums, in pieces short enough that the sums cannot overflow (128 at
    // most a byte), so that the vectors hold 8 or 16 bytes at a time.
    constexpr std::size_t piece = 256;
    for (std::size_t from = i; from < n; from += piece) {
        const std::size_t to = std::min(n, from + piece);
        std::uint16_t none = 0, sub = 0, up = 0, average = 0, pae = 0;
        for (i = from; i < to; ++i) {
            const std::int16_t x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
            const std::int16_t pa = std::int16_t(std::abs(b - c)),
                               pb = std::int16_t(std::abs(a - c));
            const std::int16_t pc = std::int16_t(std::abs(a + b - 2 * c));
            const std::int16_t b_or_c = pb <= pc ? b : c;
            const std::int16_t predicted = pa <= pb && pa <= pc ? a : b_or_c;
            none += cost16(x);
            sub += cost16(std::int16_t(x - a));
            up += cost16(std::int16_t(x - b));
            average += cost16(std::int16_t(x - ((a + b) >> 1)));
            paeth_out[i] = std::uint8_t(x - predicted);
            pae += cost16(std::int16_t(x - predicted));
        }
        cost[filter_none] += none, cost[filter_sub] += sub, cost[filter_up] += up;
        cost[filter_average] += average, cost[filter_paeth] += pae;
    }
    RowFilter best = filter_none;
    for (int f = 1; f < row_filters; ++f)
        if (cost[f] < cost[best]) best = RowFilter(f);
    return best;
}

// Filters `count` rows from row `first` into `out`, each its filter byte and its filtered
// bytes: every row with `fixed`, or, when `adaptive`, each with its cheapest filter. Uses the
// first 2 rows of s.rows.
std::uint8_t* filter_rows(const Source& src, std::size_t first, std::size_t count, bool adaptive,
                          RowFilter fixed, PngScratch& s, std::uint8_t* out) {
    const std::size_t bpp = packed_bytes(src.packing);
    const std::size_t n = src.width * bpp;
    std::uint8_t* rows = s.rows.data();  // two rotating packed rows
    const std::uint8_t* prev = rows;
    if (first == 0) {
        std::memset(rows, 0, n);  // the row above the first
    } else {
        prev = packed_row(src, first - 1, rows);
    }
    for (std::size_t k = 0; k < count; ++k, out += n + 1) {
        const std::uint8_t* cur = packed_row(src, first + k, rows + (k % 2 == 0 ? n : 0));
        const RowFilter f = adaptive ? cheapest_filter(cur, prev, n, bpp, out + 1) : fixed;
        out[0] = f;
        if (f != filter_paeth || !adaptive) filter_row(f, cur, prev, n, bpp, out + 1);
        prev = cur;
    }
    return out;
}

// The sample on which the fast levels choose how to filter a whole image: strips of rows spread
// evenly over it, a thirty-second of its bytes in all. Below trial_limit filtered bytes the
// choice is not tried: such images deflate in a few microseconds, and on game art filtering them
// row by row costs 0.2 % at most against the better of the two.
constexpr std::size_t sample_strips = 8;
constexpr std::size_t sample_share = 32;
constexpr std::size_t smallest_sample = 4096;
constexpr std::size_t trial_limit = 16384;

struct Strip {
    std::size_t first, count;
};

// The strips of an image of more than trial_limit filtered bytes; gives how many.
std::size_t sample_of(const Source& src, Strip (&strips)[sample_strips]) {
    const std::size_t row = src.width * packed_bytes(src.packing) + 1;
    const std::size_t want = std::max(row * src.height / sample_share, smallest_sample);
    const std::size_t rows = std::min(src.height, std::max<std::size_t>(1, want / row));
    const std::size_t per = std::max<std::size_t>(1, rows / sample_strips);
    std::size_t made = 0, end = 0;
    for (std::size_t j = 0; j < sample_strips; ++j) {
        const std::size_t at = std::max(end, (src.height - per) * j / (sample_strips - 1));
        if (at + per > src.height) break;
        strips[made++] = {at, per};
        end = at + per;
    }
    return made;
}

// How a whole image is filtered and deflated: every row with `fixed`, or each with its cheapest
// filter (`each_row`); by the deflate library, or as literals and runs (`runs`).
struct Filtering {
    bool each_row;
    RowFilter fixed;
    bool runs;
};

// The ways the fast levels try on a sample, in this order (the first of equal size wins); the
// last four only with `PngFilter::sampled_all`. Game art drawn with few colours, or of tiles,
// deflates smallest unfiltered (where libpng's heuristic always takes a filter); painted art
// filtered row by row; photographs and soft backgrounds filtered row by row and coded as
// literals and runs, where the deflate library's short matches cost more than the literals they
// replace; some art and backgrounds with one filter for every row, whose rows then repeat.
constexpr Filtering sampled_ways[] = {
    {false, filter_none, false},  {true, filter_none, false}, {true, filter_none, true},
    {false, filter_sub, false},   {false, filter_up, false},  {false, filter_average, false},
    {false, filter_paeth, false},
};
constexpr std::size_t sampled_fast_ways = 3;
// Where literals and runs make the sample smaller than the deflate library by this share or
// more (photographs), one filter for every row never wins: those ways are left untried, which
// saves a tenth of the time on photographs and costs soft backgrounds 0.04 % of their bytes.
constexpr std::size_t runs_clearly_smaller_percent = 95;

// The way of sampled_ways whose stream of the sample is smallest.
Filtering sampled_filtering(const Source& src, bool every_filter, PngDeflater* deflater,
                            PngScratch& s) {
    Strip strips[sample_strips];
    const std::size_t made = sample_of(src, strips);
    const std::size_t ways = every_filter ? std::size(sampled_ways) : sampled_fast_ways;
    Filtering best = sampled_ways[1];
    std::size_t smallest = SIZE_MAX, library_smallest = SIZE_MAX, sample = 0;
    for (std::size_t k = 0; k < ways; ++k) {
        if (k == sampled_fast_ways && best.runs && library_smallest != SIZE_MAX &&
            smallest * 100 < runs_clearly_smaller_percent * library_smallest) {
            break;
        }
        const Filtering& way = sampled_ways[k];
        // Runs code the rows as the way before filtered them.
        if (!way.runs) {
            std::uint8_t* out = s.filtered.data();
            for (std::size_t j = 0; j < made; ++j)
                out = filter_rows(src, strips[j].first, strips[j].count, way.each_row, way.fixed, s,
                                  out);
            sample = std::size_t(out - s.filtered.data());
        }
        const std::size_t room =
            way.runs ? deflate_runs_bound(sample) : png_deflate_bound(deflater, sample);
        grow(s.packed, room);
        const std::size_t size =
            way.runs ? deflate_runs(s.filtered.data(), sample, s.packed.data(), room)
                     : png_deflate(deflater, s.filtered.data(), sample, s.packed.data(), room);
        if (size != 0 && !way.runs) library_smallest = std::min(library_smallest, size);
        if (size != 0 && size < smallest) smallest = size, best = way;
    }
    return best;
}

// Filters the image into s.filtered as `filter` says and deflates it into s.packed; gives the
// size of the stream, 0 on failure.
std::size_t filter_and_deflate(const Source& src, PngFilter filter, PngDeflater* deflater,
                               PngScratch& s) {
    const std::size_t row = src.width * packed_bytes(src.packing) + 1;
    const std::size_t filtered_size = row * src.height;
    grow(s.filtered, filtered_size);
    grow(s.rows, 2 * (row - 1));
    Filtering way{filter == PngFilter::adaptive, filter == PngFilter::up ? filter_up : filter_none,
                  false};
    if (filter == PngFilter::sampled || filter == PngFilter::sampled_all) {
        way = filtered_size <= trial_limit
                  ? sampled_ways[1]
                  : sampled_filtering(src, filter == PngFilter::sampled_all, deflater, s);
    }
    filter_rows(src, 0, src.height, way.each_row, way.fixed, s, s.filtered.data());
    if (way.runs) {
        const std::size_t room = deflate_runs_bound(filtered_size);
        grow(s.packed, room);
        return deflate_runs(s.filtered.data(), filtered_size, s.packed.data(), room);
    }
    const std::size_t room = png_deflate_bound(deflater, filtered_size);
    grow(s.packed, room);
    return png_deflate(deflater, s.filtered.data(), filtered_size, s.packed.data(), room);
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
    std::uint32_t v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 4);  // one load, already in that order
    } else {
        v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
            std::uint32_t{p[3]} << 24;
    }
    return alpha ? v : v | opaque_alpha;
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
    std::uint8_t last_index = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t colour = pixel_at(rgba + 4 * i, alpha);
        if (i == 0 || colour != last) {  // runs of one colour are looked up once
            last = colour;
            last_index = static_cast<std::uint8_t>(table.index[slot_of(table, colour)]);
        }
        indices[i] = last_index;
    }
    return true;
}

// The fewest bits an index of a palette of `count` colours takes: PNG allows 1, 2, 4 and 8.
int bits_for_palette(std::size_t count) {
    return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
}

// Packs rows of `width` one-byte indices in place, `bits` each from the highest bits of a byte
// on, each row starting on a byte; gives the bytes of a row. Every byte is written after the
// indices it holds are read, and never ahead of them.
std::size_t pack_indices(std::uint8_t* indices, std::size_t width, std::size_t height, int bits) {
    if (bits == 8) return width;
    const std::size_t per_byte = std::size_t(8 / bits);
    const std::size_t row_bytes = (width + per_byte - 1) / per_byte;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* from = indices + y * width;
        std::uint8_t* to = indices + y * row_bytes;
        for (std::size_t k = 0; k < row_bytes; ++k) {
            unsigned byte = 0;
            for (std::size_t j = 0; j < per_byte; ++j) {
                const std::size_t x = k * per_byte + j;
                byte = byte << bits | (x < width ? from[x] : 0u);
            }
            to[k] = std::uint8_t(byte);
        }
    }
    return row_bytes;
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
        bool indexed =
            !(grey && !alpha) && find_palette(rgba.data(), pixels, alpha, palette, scratch.indices);
        const Packing full_colour = grey    ? (alpha ? Packing::grey_alpha : Packing::grey)
                                    : alpha ? Packing::rgba
                                            : Packing::rgb;
        const Source full{rgba.data(), 4, width, height, full_colour};
        std::size_t packed = 0;
        int index_bits = 8;
        if (!indexed) {
            packed = filter_and_deflate(full, filter, deflater, scratch);
        } else {
            index_bits = bits_for_palette(palette.count);
            const std::size_t row_bytes =
                pack_indices(scratch.indices.data(), width, height, index_bits);
            packed =
                filter_and_deflate({scratch.indices.data(), 1, row_bytes, height, Packing::indices},
                                   PngFilter::none, deflater, scratch);
            // A small image of many colours can be smaller in full colour, its palette weighing
            // more than the indices save: such images are deflated both ways.
            if (packed != 0 && (width * packed_bytes(full_colour) + 1) * height <= trial_limit) {
                const std::size_t palette_bytes =
                    chunk_overhead + 3 * palette.count +
                    (palette.translucent != 0 ? chunk_overhead + palette.translucent : 0);
                std::swap(scratch.packed, scratch.spare);
                const std::size_t in_full = filter_and_deflate(full, filter, deflater, scratch);
                if (in_full != 0 && in_full < packed + palette_bytes) {
                    indexed = false;
                    packed = in_full;
                } else {
                    std::swap(scratch.packed, scratch.spare);
                }
            }
        }
        if (packed == 0) return false;  // cannot happen with the bound's room

        out.clear();
        out.reserve(signature.size() + 5 * chunk_overhead + ihdr_size + 4 * palette_limit + packed +
                    (packed / largest_idat) * chunk_overhead);
        out.insert(out.end(), signature.begin(), signature.end());
        std::uint8_t ihdr[ihdr_size] = {};
        put32(ihdr, width);
        put32(ihdr + 4, height);
        // Bits per sample; compression, filter method and interlace stay 0.
        ihdr[8] = std::uint8_t(indexed ? index_bits : 8);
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

PngFilter png_filter_for_level(int level) {
    constexpr int first_all_level = 4, first_adaptive_level = 8;
    return level >= first_adaptive_level ? PngFilter::adaptive
           : level >= first_all_level    ? PngFilter::sampled_all
                                         : PngFilter::sampled;
}
