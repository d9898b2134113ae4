// The encoder: pixels in, an ELG file out, through the same code tables the decoders read.
//
// elg_encode first copies the pixels into the caller's work buffer as two planes, the colour
// plane (one 32-bit word a pixel: blue, green, red) and, for a 32-bit file, the alpha plane (one
// byte a pixel), rows top to bottom. It then writes the header, the colour stream, one byte
// 0xFF, and the alpha stream. The colour codes always fill the colour plane exactly, so a
// decoder finds the alpha stream one byte after the last colour code: the byte between is
// passed over unread, and 0xFF (the terminator) is what a decoder that looked at it would best
// understand. A 24-bit file ends with its last colour code.
//
// Each plane is parsed into codes over a set of candidate matches found at every position:
// - a repeat of the pixel (byte) here, however long the run;
// - copies from fixed places: the pixel above and the ones above left and right, further rows
//   above at the higher levels, and the distance of the previous copy;
// - copies found through a hash of the next two pixels (three alpha bytes), whose chain of
//   earlier positions with the same hash is walked to a depth that grows with the level;
// - a single pixel (byte, pair of bytes) found through a table of the last position of each
//   colour (byte value, pair), which feeds the one- and two-byte codes that copy one pixel.
// The writer of each code (encode_color_codes.hpp, encode_alpha_codes.hpp) picks the cheapest
// form for a copy's distance, length and column: a short or long single-pixel reference, a row
// reference one to 1039 rows up in the same column or a pixel left or right (only where that
// pixel lies in the row it names), a near, far or farthest back-reference, and splits long
// matches into codes of up to 256 pixels. No copy reaches before the first pixel or past the
// plane's end, and no copy of colour is made from fewer than one pixel back.
//
// Levels. Level 1 (parse_fast in encode_color.cpp and encode_alpha.cpp) looks only for the obvious:
// a repeat of the pixel here, the pixel above, above left and right, one probe of the two-pixel
// hash and one of the one-pixel table (for alpha: a repeat, the byte above, one hash probe and the
// last byte of the same value), and takes what saves the most bytes (probing every pixel: thinning
// the probes out in literal runs saved no time). Levels 2 to 7 gather every candidate above at each
// pixel and take the one that saves the most bytes against literal pixels (any saving at all: a
// code that breaks a literal run costs no more than the literal bytes it replaces, as the run's
// code bytes come back in the next run); level 2 walks no chain, level 3 (the default) looks at
// the last 16 positions of the two-pixel hash, kept in a bucket of two cache lines rather than a
// chain (a chain's links lie all over a large image's table, a cache miss each; the bucket is
// fetched ahead, and its keys hold the pixels' colours, so that only likely matches are read),
// tries one row above and enters every pixel (of a long repeat or of a copy longer than 32
// only the first and last few: the others hash alike or are in the tables already where they are
// copied from); levels 4 to 7 walk 8, 16, 16 and 32 links (level 4 none once a fixed place gives 8
// pixels), try 1, 2, 4 and 8 rows above, scan rows up to 16 for a one-byte row reference where
// nothing longer matches, and put a match off by one pixel when that pixel's own one-pixel code (or
// a literal) and the match that starts after it save more (lazy matching; level 4 searches the next
// pixel only where the rows above, the last distance or the hash head show a copy that may reach
// past the match). Levels 8 and 9 find the cheapest path through each block of 32768 pixels (bytes)
// over every candidate, with literal runs priced by their code bytes: level 8 walks 32 links, tries
// 8 rows above, weighs each candidate at the longest length of each cost and takes a match of 64 or
// more as it comes; level 9 walks 128 links, tries 16 rows above, weighs every length up to 16
// (colour) or 34 (alpha) and takes only matches of 256 or more unweighed.
#include <cstring>
#include <limits>
#include <type_traits>

#include "elg/elg.h"
#include "elg/encode_alpha.hpp"
#include "elg/encode_color.hpp"
#include "elg/encode_header.hpp"
#include "elg/encode_output.hpp"
#include "elg/encode_plan.hpp"

namespace {

constexpr std::uint32_t max_side = 0xFFFF;
constexpr std::uint64_t pixel_bytes = 4;
constexpr std::uint8_t opaque = 0xFF;
constexpr std::uint8_t between_planes = 0xFF;  // the byte passed over before the alpha stream
constexpr std::uint64_t alignment = 64;
constexpr std::uint64_t longest_header = 14;        // form 2 with an empty chunk list
constexpr std::uint64_t color_bytes_per_pixel = 4;  // the worst: one literal pixel per code
constexpr std::uint64_t alpha_bytes_per_byte = 2;

size_t to_size(std::uint64_t bytes) {
    return bytes > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(bytes);
}

elg_encode_options options_or_defaults(const elg_encode_options* options) {
    return options != nullptr ? *options : elg_encode_options{};
}

// The layout as the caller stored it: a C caller may store any value in the enum, which C++
// may not load as an elg_layout.
std::underlying_type_t<elg_layout> layout_value(const elg_encode_options& o) {
    std::underlying_type_t<elg_layout> v;
    static_assert(sizeof v == sizeof o.layout);
    std::memcpy(&v, &o.layout, sizeof v);
    return v;
}

bool valid_options(const elg_encode_options& o) {
    const auto layout = layout_value(o);
    return (layout == ELG_BGRA || layout == ELG_RGBA) &&
           (o.depth == 0 || o.depth == 24 || o.depth == 32) && o.level >= 0 && o.level <= top_level;
}

LevelPlan plan_for(const elg_encode_options& o) {
    return level_plan(o.level == 0 ? default_level : o.level);
}

// Where each part of the work buffer lies, as offsets from its aligned start.
struct WorkLayout {
    std::uint64_t color, alpha, color_head, color_single, color_chain, color_buckets, bucket_next,
        nodes;
    std::uint64_t alpha_head, alpha_chain, alpha_last, alpha_pairs, total;
    TableSizes color_tables, alpha_tables;
};

std::uint64_t alpha_chain_links(std::uint64_t pixels) {
    std::uint64_t links = 256;
    while (links < alpha_chain_size && links < pixels)
        links <<= 1;
    return links;
}

std::uint64_t round_up(std::uint64_t v) {
    return (v + alignment - 1) / alignment * alignment;
}

WorkLayout work_layout(std::uint64_t pixels, bool with_alpha, const LevelPlan& plan) {
    WorkLayout w{};
    std::uint64_t at = 0;
    const auto take = [&](std::uint64_t bytes) {
        const std::uint64_t here = at;
        at = round_up(at + bytes);
        return here;
    };
    w.color_tables = table_sizes(pixels, plan);
    w.color = take(pixels * sizeof(std::uint32_t));
    const bool buckets = w.color_tables.bucket_bits != 0;
    w.color_head =
        take(buckets ? 0 : (std::uint64_t{1} << w.color_tables.head_bits) * sizeof(std::uint64_t));
    w.color_single = take((std::uint64_t{1} << w.color_tables.head_bits) * sizeof(std::uint64_t));
    w.color_chain = take(w.color_tables.chain * sizeof(std::uint64_t));
    w.color_buckets =
        take(buckets ? (bucket_words << w.color_tables.bucket_bits) * sizeof(std::uint32_t) : 0);
    w.bucket_next = take(buckets ? std::uint64_t{1} << w.color_tables.bucket_bits : 0);
    w.nodes = take(plan.optimal ? (optimal_block + 1) * sizeof(ParseNode) : 0);
    if (with_alpha) {
        w.alpha_tables = table_sizes(pixels, plan);
        w.alpha = take(pixels);
        w.alpha_head = take((std::uint64_t{1} << w.alpha_tables.head_bits) * sizeof(std::uint32_t));
        w.alpha_chain = take(alpha_chain_links(pixels) * sizeof(std::uint32_t));
        w.alpha_last = take(256 * sizeof(std::uint32_t));
        w.alpha_pairs =
            take((std::uint64_t{1} << w.alpha_tables.head_bits) * sizeof(std::uint32_t));
    }
    w.total = at + alignment;  // room to align the caller's pointer
    return w;
}

// The bytes of a pixel buffer of `height` rows `stride` apart, the last row unpadded; the most
// a 64-bit count holds where that does not fit.
std::uint64_t pixels_needed(std::uint32_t width, std::uint32_t height, std::uint64_t stride) {
    if (width == 0 || height == 0) return 0;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t rows_before_last = height - 1;
    if (rows_before_last != 0 && stride > (most - width * pixel_bytes) / rows_before_last) {
        return most;
    }
    return stride * rows_before_last + width * pixel_bytes;
}

// Copies the caller's pixels into the colour and alpha planes; gives whether every alpha byte
// is 0xFF.
bool split_planes(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                  std::size_t stride, const elg_encode_options& o, std::uint32_t* color,
                  std::uint8_t* alpha) {
    const unsigned blue = o.layout == ELG_RGBA ? 2 : 0;
    const unsigned red = 2 - blue;
    std::uint8_t all = opaque;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t row = o.bottom_up ? height - 1 - y : y;
        const std::uint8_t* src = pixels + std::size_t(row) * stride;
        std::uint32_t* dst = color + std::size_t(y) * width;
        std::uint8_t* a = alpha != nullptr ? alpha + std::size_t(y) * width : nullptr;
        for (std::uint32_t x = 0; x < width; ++x, src += pixel_bytes) {
            dst[x] = src[blue] | (std::uint32_t(src[1]) << 8) | (std::uint32_t(src[red]) << 16);
            all &= src[3];
            if (a != nullptr) a[x] = src[3];
        }
    }
    return all == opaque;
}

template <typename T>
T* at(std::uint8_t* base, std::uint64_t offset) {
    return reinterpret_cast<T*>(base + offset);
}

}  // namespace

size_t elg_encode_bound(uint32_t width, uint32_t height, const elg_encode_options* options) {
    const elg_encode_options o = options_or_defaults(options);
    if (width > max_side || height > max_side) return 0;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    std::uint64_t bound = longest_header + o.like_size + pixels * color_bytes_per_pixel;
    if (o.depth != 24) bound += 1 + pixels * alpha_bytes_per_byte;
    return to_size(bound);
}

size_t elg_encode_work_size(uint32_t width, uint32_t height, const elg_encode_options* options) {
    const elg_encode_options o = options_or_defaults(options);
    if (width > max_side || height > max_side || !valid_options(o)) return 0;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    return to_size(work_layout(pixels, o.depth != 24, plan_for(o)).total);
}

elg_status elg_encode(const void* pixels, size_t pixels_size, uint32_t width, uint32_t height,
                      size_t stride, const elg_encode_options* options, void* work,
                      size_t work_size, void* out, size_t out_capacity, size_t* out_size) {
    const elg_encode_options o = options_or_defaults(options);
    if (width > max_side || height > max_side || !valid_options(o)) return ELG_INVALID_ARGUMENT;
    if (out_size == nullptr || out == nullptr) return ELG_INVALID_ARGUMENT;
    const HeaderPlan header = plan_header(o);
    if (header.status != ELG_OK) return header.status;

    const std::uint64_t count = std::uint64_t{width} * height;
    if (count != 0 && stride < width * pixel_bytes) return ELG_BUFFER_TOO_SMALL;
    if (pixels_size < pixels_needed(width, height, stride)) return ELG_BUFFER_TOO_SMALL;
    if (count != 0 && pixels == nullptr) return ELG_INVALID_ARGUMENT;
    const LevelPlan plan = plan_for(o);
    const WorkLayout layout = work_layout(count, o.depth != 24, plan);
    if (work_size < layout.total) return ELG_BUFFER_TOO_SMALL;
    if (work == nullptr) return ELG_INVALID_ARGUMENT;

    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(work);
    std::uint8_t* base =
        static_cast<std::uint8_t*>(work) + (alignment - address % alignment) % alignment;
    std::uint32_t* color = at<std::uint32_t>(base, layout.color);
    std::uint8_t* alpha = o.depth != 24 ? at<std::uint8_t>(base, layout.alpha) : nullptr;
    const bool opaque_only = split_planes(static_cast<const std::uint8_t*>(pixels), width, height,
                                          stride, o, color, alpha);
    const std::uint32_t depth = o.depth != 0 ? o.depth : (opaque_only ? 24 : 32);

    EncodeOutput stream{static_cast<std::uint8_t*>(out), out_capacity, 0, false};
    write_header(header, depth, width, height, stream);
    const bool buckets = layout.color_tables.bucket_bits != 0;
    const ColorTables color_tables{
        buckets ? nullptr : at<std::uint64_t>(base, layout.color_head),
        at<std::uint64_t>(base, layout.color_single),
        layout.color_tables.chain != 0 ? at<std::uint64_t>(base, layout.color_chain) : nullptr,
        buckets ? at<std::uint32_t>(base, layout.color_buckets) : nullptr,
        buckets ? at<std::uint8_t>(base, layout.bucket_next) : nullptr,
        layout.color_tables.head_bits,
        layout.color_tables.chain != 0 ? layout.color_tables.chain - 1 : 0,
        layout.color_tables.bucket_bits,
        plan.optimal ? at<ParseNode>(base, layout.nodes) : nullptr};
    encode_color_plane(color, count, width, plan, color_tables, stream);
    if (depth == 32) {
        put_byte(stream, between_planes);
        const AlphaTables alpha_tables{at<std::uint32_t>(base, layout.alpha_head),
                                       at<std::uint32_t>(base, layout.alpha_chain),
                                       at<std::uint32_t>(base, layout.alpha_last),
                                       at<std::uint32_t>(base, layout.alpha_pairs),
                                       layout.alpha_tables.head_bits,
                                       alpha_chain_links(count) - 1,
                                       plan.optimal ? at<ParseNode>(base, layout.nodes) : nullptr};
        encode_alpha_plane(alpha, count, width, plan, alpha_tables, stream);
    }
    if (stream.full) return ELG_BUFFER_TOO_SMALL;
    *out_size = stream.size;
    return ELG_OK;
}
