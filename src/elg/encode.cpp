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
// last byte of the same value), and takes what saves the most bytes, probing at every pixel. Levels
// 2 to 7 gather every candidate above at each pixel and take the one that saves the most bytes
// against literal pixels (any saving at all: a code that breaks a literal run costs no more than
// the literal bytes it replaces, as the run's code bytes come back in the next run); level 2 walks
// no chain, level 3 (the default) looks at the last 16 positions of the two-pixel hash, kept in a
// bucket of two cache lines rather than a chain (a chain's links lie all over a large image's
// table, a cache miss each; the bucket is fetched ahead, and its keys hold the pixels' colours, so
// that only likely matches are read), tries one row above and enters every pixel (of a long repeat
// or of a copy longer than 32 only the first and last few: the others hash alike or are in the
// tables already where they are copied from); levels 4 to 7 walk 8, 16, 16 and 32 links (level 4
// none once a fixed place gives 8 pixels), try 1, 2, 4 and 8 rows above, scan rows up to 16 for a
// one-byte row reference where nothing longer matches, and put a match off by one pixel when that
// pixel's own one-pixel code (or a literal) and the match that starts after it save more (lazy
// matching; level 4 searches the next pixel only where the rows above, the last distance or the
// hash head show a copy that may reach past the match). Levels 8 and 9 find the cheapest path
// through each block of 32768 pixels (bytes) over every candidate, with literal runs priced by
// their code bytes: level 8 walks 32 links, tries 8 rows above, weighs each candidate at the
// longest length of each cost and takes a match of 68 or more as it comes; level 9 walks 160 links,
// tries 16 rows above, weighs every length up to 16 (colour) or 34 (alpha) and takes only matches
// of 256 or more unweighed.
//
// Parts. Levels 8 and 9 parse each 262144 pixels (bytes) of a plane as a part of its own, from a
// fresh start: no literal run open, no last distance, blocks counted from the part's start, and no
// code past its end. Copies still reach back into the earlier parts. Every pixel enters the hash
// tables in order, whatever the parse, so the tables at a part's start are a function of the
// pixels alone: elg_encode_part builds them afresh from the pixels before the part (as far back
// as any search can reach), elg_encode carries them on, and both write the same codes. The parts'
// fresh starts cost a few bytes each, which the deeper searches of levels 8 and 9 make up.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "elg/elg.h"
#include "elg/encode_alpha.hpp"
#include "elg/encode_color.hpp"
#include "elg/encode_header.hpp"
#include "elg/encode_output.hpp"
#include "elg/encode_plan.hpp"
#include "elg/encode_progress.hpp"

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

// Where each search table lies in a work buffer, as offsets from the tables' aligned start.
struct TableLayout {
    std::uint64_t color_head, color_single, color_chain, color_buckets, bucket_next, nodes;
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

// Hands out aligned offsets, one piece after the other.
struct Pieces {
    std::uint64_t at = 0;
    std::uint64_t take(std::uint64_t bytes) {
        const std::uint64_t here = at;
        at = round_up(at + bytes);
        return here;
    }
};

TableLayout table_layout(std::uint64_t pixels, bool with_alpha, const LevelPlan& plan) {
    TableLayout w{};
    Pieces p;
    w.color_tables = table_sizes(pixels, plan);
    const bool buckets = w.color_tables.bucket_bits != 0;
    const std::uint64_t heads = std::uint64_t{1} << w.color_tables.head_bits;
    w.color_head = p.take(buckets ? 0 : heads * sizeof(std::uint64_t));
    w.color_single = p.take(heads * sizeof(std::uint64_t));
    w.color_chain = p.take(w.color_tables.chain * sizeof(std::uint64_t));
    w.color_buckets =
        p.take(buckets ? (bucket_words << w.color_tables.bucket_bits) * sizeof(std::uint32_t) : 0);
    w.bucket_next = p.take(buckets ? std::uint64_t{1} << w.color_tables.bucket_bits : 0);
    w.nodes = p.take(plan.optimal ? (optimal_block + 1) * sizeof(ParseNode) : 0);
    if (with_alpha) {
        w.alpha_tables = table_sizes(pixels, plan);
        const std::uint64_t alpha_heads = std::uint64_t{1} << w.alpha_tables.head_bits;
        w.alpha_head = p.take(alpha_heads * sizeof(std::uint32_t));
        w.alpha_chain = p.take(alpha_chain_links(pixels) * sizeof(std::uint32_t));
        w.alpha_last = p.take(256 * sizeof(std::uint32_t));
        w.alpha_pairs = p.take(alpha_heads * sizeof(std::uint32_t));
    }
    w.total = p.at;
    return w;
}

// elg_encode's work buffer: the planes, then the tables.
struct WorkLayout {
    std::uint64_t color, alpha, tables, total;
    TableLayout t;
};

WorkLayout work_layout(std::uint64_t pixels, bool with_alpha, const LevelPlan& plan) {
    WorkLayout w{};
    Pieces p;
    w.color = p.take(pixels * sizeof(std::uint32_t));
    w.alpha = p.take(with_alpha ? pixels : 0);
    w.t = table_layout(pixels, with_alpha, plan);
    w.tables = p.take(w.t.total);
    w.total = p.at + alignment;  // room to align the caller's pointer
    return w;
}

template <typename T>
T* at(std::uint8_t* base, std::uint64_t offset) {
    return reinterpret_cast<T*>(base + offset);
}

// The caller's buffer from its first aligned byte.
std::uint8_t* aligned(void* buffer) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(buffer);
    return static_cast<std::uint8_t*>(buffer) + (alignment - address % alignment) % alignment;
}

ColorTables color_tables_at(std::uint8_t* base, const TableLayout& t, const LevelPlan& plan) {
    const bool buckets = t.color_tables.bucket_bits != 0;
    return {buckets ? nullptr : at<std::uint64_t>(base, t.color_head),
            at<std::uint64_t>(base, t.color_single),
            t.color_tables.chain != 0 ? at<std::uint64_t>(base, t.color_chain) : nullptr,
            buckets ? at<std::uint32_t>(base, t.color_buckets) : nullptr,
            buckets ? at<std::uint8_t>(base, t.bucket_next) : nullptr,
            t.color_tables.head_bits,
            t.color_tables.chain != 0 ? t.color_tables.chain - 1 : 0,
            t.color_tables.bucket_bits,
            plan.optimal ? at<ParseNode>(base, t.nodes) : nullptr};
}

AlphaTables alpha_tables_at(std::uint8_t* base, const TableLayout& t, const LevelPlan& plan,
                            std::uint64_t pixels) {
    return {at<std::uint32_t>(base, t.alpha_head),
            at<std::uint32_t>(base, t.alpha_chain),
            at<std::uint32_t>(base, t.alpha_last),
            at<std::uint32_t>(base, t.alpha_pairs),
            t.alpha_tables.head_bits,
            static_cast<std::size_t>(alpha_chain_links(pixels) - 1),
            plan.optimal ? at<ParseNode>(base, t.nodes) : nullptr};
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

// Whether the caller's pixels are there: rows that hold their pixels, a buffer that holds the rows.
elg_status check_pixels(const void* pixels, std::uint64_t pixels_size, std::uint32_t width,
                        std::uint32_t height, std::uint64_t stride) {
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count != 0 && stride < width * pixel_bytes) return ELG_BUFFER_TOO_SMALL;
    if (pixels_size < pixels_needed(width, height, stride)) return ELG_BUFFER_TOO_SMALL;
    if (count != 0 && pixels == nullptr) return ELG_INVALID_ARGUMENT;
    return ELG_OK;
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

// The caller's record, read no further than its own size says: a caller built against an
// older header lends a shorter one.
EncodeProgress progress_of(const elg_progress* record, std::uint64_t total) {
    EncodeProgress p{nullptr, nullptr, 0, total, 0, false};
    if (record == nullptr) return p;
    const size_t size = record->size;
    if (size >= offsetof(elg_progress, function) + sizeof record->function)
        p.function = record->function;
    if (size >= offsetof(elg_progress, user) + sizeof record->user) p.user = record->user;
    return p;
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
    return elg_encode_with_progress(pixels, pixels_size, width, height, stride, options, work,
                                    work_size, out, out_capacity, out_size, nullptr);
}

elg_status elg_encode_with_progress(const void* pixels, size_t pixels_size, uint32_t width,
                                    uint32_t height, size_t stride,
                                    const elg_encode_options* options, void* work, size_t work_size,
                                    void* out, size_t out_capacity, size_t* out_size,
                                    const elg_progress* progress) {
    const elg_encode_options o = options_or_defaults(options);
    if (width > max_side || height > max_side || !valid_options(o)) return ELG_INVALID_ARGUMENT;
    if (out_size == nullptr || out == nullptr) return ELG_INVALID_ARGUMENT;
    const HeaderPlan header = plan_header(o);
    if (header.status != ELG_OK) return header.status;

    const std::uint64_t count = std::uint64_t{width} * height;
    const elg_status given = check_pixels(pixels, pixels_size, width, height, stride);
    if (given != ELG_OK) return given;
    const LevelPlan plan = plan_for(o);
    const WorkLayout layout = work_layout(count, o.depth != 24, plan);
    if (work_size < layout.total) return ELG_BUFFER_TOO_SMALL;
    if (work == nullptr) return ELG_INVALID_ARGUMENT;

    std::uint8_t* base = aligned(work);
    std::uint32_t* color = at<std::uint32_t>(base, layout.color);
    std::uint8_t* alpha = o.depth != 24 ? at<std::uint8_t>(base, layout.alpha) : nullptr;
    const bool opaque_only = split_planes(static_cast<const std::uint8_t*>(pixels), width, height,
                                          stride, o, color, alpha);
    const std::uint32_t depth = o.depth != 0 ? o.depth : (opaque_only ? 24 : 32);

    EncodeProgress report = progress_of(progress, depth == 32 ? 2 * count : count);
    EncodeProgress* watch = report.function != nullptr ? &report : nullptr;
    if (watch != nullptr && report_progress(report, 0)) return ELG_CANCELLED;
    EncodeOutput stream{static_cast<std::uint8_t*>(out), out_capacity, 0, false, watch};
    write_header(header, depth, width, height, stream);
    std::uint8_t* tables = base + layout.tables;
    encode_color_plane(color, count, width, plan, color_tables_at(tables, layout.t, plan), stream);
    if (depth == 32 && !report.stopped) {
        put_byte(stream, between_planes);
        report.base = count;
        report.next = 0;
        encode_alpha_plane(alpha, count, width, plan,
                           alpha_tables_at(tables, layout.t, plan, count), stream);
    }
    if (report.stopped || (watch != nullptr && report_progress(report, report.total)))
        return ELG_CANCELLED;
    if (stream.full) return ELG_BUFFER_TOO_SMALL;
    *out_size = stream.size;
    return ELG_OK;
}

// ---------------------------------------------------------------------------------------------
// Encoding the parts of one image apart. The shared buffer holds a record of the image, one
// record for each part, then the planes; each part's codes go to a range of `out` of its own, as
// large as the bound of its pixels, and elg_finish_encode moves them together.

namespace {

constexpr std::uint64_t prepared_mark = 0x454C47504152542Full;  // "ELGPART/"

struct SharedImage {
    std::uint64_t mark;  // prepared_mark once elg_prepare_encode has filled the buffer
    std::uint64_t pixels, color_parts, alpha_parts;  // alpha_parts: 0 for a 24-bit file
    std::uint64_t header_size, header_room;          // header_room: the bytes before part 0
    std::uint64_t out_size, shared_size, work_size;  // as elg_plan_encode_parts gave them
    std::uint32_t width, depth;
    std::int32_t level;
    std::uint32_t with_alpha;  // the shared buffer holds an alpha plane
};

struct PartRecord {
    std::uint64_t size;  // bytes of codes written
    std::uint64_t done;  // 1 once encoded
};

// The parts' sizes, and where they lie, for an image of `pixels` with these options.
struct PartsLayout {
    std::uint64_t color_parts, alpha_parts;  // alpha_parts counted whenever alpha may be kept
    std::uint64_t records, color, alpha, shared_total, work_total, header_room, out_total;
    TableLayout t;
};

PartsLayout parts_layout(std::uint64_t pixels, const elg_encode_options& o) {
    const LevelPlan plan = plan_for(o);
    const bool with_alpha = o.depth != 24;
    PartsLayout p{};
    p.color_parts = plane_parts(pixels, plan);
    p.alpha_parts = with_alpha ? plane_parts(pixels, plan) : 0;
    Pieces shared;
    shared.take(sizeof(SharedImage));
    p.records = shared.take((p.color_parts + p.alpha_parts) * sizeof(PartRecord));
    p.color = shared.take(pixels * sizeof(std::uint32_t));
    p.alpha = shared.take(with_alpha ? pixels : 0);
    p.shared_total = shared.at + alignment;
    p.t = table_layout(pixels, with_alpha, plan);
    p.work_total = p.t.total + alignment;
    p.header_room = longest_header + o.like_size;
    p.out_total =
        p.header_room + pixels * color_bytes_per_pixel + (with_alpha ? 1 + pixels * 2 : 0);
    return p;
}

// Where part `part` writes, and how much room it has.
struct PartRange {
    bool alpha;
    std::size_t index;  // within its plane
    std::uint64_t offset, room;
};

PartRange part_range(const SharedImage& image, std::uint64_t part) {
    const bool alpha = part >= image.color_parts;
    const std::uint64_t index = alpha ? part - image.color_parts : part;
    // Every part but a plane's last has part_units; a plane of one part is whole.
    const std::uint64_t first = index * part_units;
    const std::uint64_t last = (alpha ? image.alpha_parts : image.color_parts) - 1;
    const std::uint64_t units = index < last ? part_units : image.pixels - first;
    if (!alpha) {
        return {false, std::size_t(index), image.header_room + first * color_bytes_per_pixel,
                units * color_bytes_per_pixel};
    }
    const std::uint64_t alpha_start = image.header_room + image.pixels * color_bytes_per_pixel + 1;
    return {true, std::size_t(index), alpha_start + first * alpha_bytes_per_byte,
            units * alpha_bytes_per_byte};
}

// The prepared record at the start of `shared`, or null.
SharedImage* prepared(void* shared, size_t shared_size) {
    if (shared == nullptr || shared_size < sizeof(SharedImage) + alignment) return nullptr;
    auto* image = reinterpret_cast<SharedImage*>(aligned(shared));
    if (image->mark != prepared_mark || image->shared_size > shared_size) return nullptr;
    return image;
}

PartRecord* part_records(SharedImage* image) {
    return reinterpret_cast<PartRecord*>(reinterpret_cast<std::uint8_t*>(image) +
                                         round_up(sizeof(SharedImage)));
}

}  // namespace

elg_status elg_plan_encode_parts(uint32_t width, uint32_t height, const elg_encode_options* options,
                                 elg_encode_parts* parts) {
    const elg_encode_options o = options_or_defaults(options);
    if (parts == nullptr || width > max_side || height > max_side || !valid_options(o))
        return ELG_INVALID_ARGUMENT;
    const PartsLayout p = parts_layout(std::uint64_t{width} * height, o);
    *parts = {to_size(p.color_parts + p.alpha_parts), to_size(p.shared_total),
              to_size(p.work_total), to_size(p.out_total)};
    return ELG_OK;
}

elg_status elg_prepare_encode(const void* pixels, size_t pixels_size, uint32_t width,
                              uint32_t height, size_t stride, const elg_encode_options* options,
                              void* shared, size_t shared_size, void* out, size_t out_capacity) {
    const elg_encode_options o = options_or_defaults(options);
    if (width > max_side || height > max_side || !valid_options(o)) return ELG_INVALID_ARGUMENT;
    if (out == nullptr) return ELG_INVALID_ARGUMENT;
    const HeaderPlan header = plan_header(o);
    if (header.status != ELG_OK) return header.status;
    const std::uint64_t count = std::uint64_t{width} * height;
    const elg_status given = check_pixels(pixels, pixels_size, width, height, stride);
    if (given != ELG_OK) return given;
    const PartsLayout p = parts_layout(count, o);
    if (shared_size < p.shared_total || out_capacity < p.out_total) return ELG_BUFFER_TOO_SMALL;
    if (shared == nullptr) return ELG_INVALID_ARGUMENT;

    std::uint8_t* base = aligned(shared);
    std::uint8_t* alpha = o.depth != 24 ? base + p.alpha : nullptr;
    const bool opaque_only = split_planes(static_cast<const std::uint8_t*>(pixels), width, height,
                                          stride, o, at<std::uint32_t>(base, p.color), alpha);
    const std::uint32_t depth = o.depth != 0 ? o.depth : (opaque_only ? 24 : 32);
    EncodeOutput stream{static_cast<std::uint8_t*>(out), out_capacity, 0, false, nullptr};
    write_header(header, depth, width, height, stream);
    if (stream.full || stream.size > p.header_room) return ELG_BUFFER_TOO_SMALL;

    SharedImage image{};
    image.pixels = count;
    image.color_parts = p.color_parts;
    image.alpha_parts = depth == 32 ? p.alpha_parts : 0;
    image.header_size = stream.size;
    image.header_room = p.header_room;
    image.out_size = p.out_total;
    image.shared_size = p.shared_total;
    image.work_size = p.work_total;
    image.width = width;
    image.depth = depth;
    image.level = o.level;
    image.with_alpha = alpha != nullptr ? 1 : 0;
    PartRecord* records = reinterpret_cast<PartRecord*>(base + p.records);
    for (std::uint64_t k = 0; k < p.color_parts + p.alpha_parts; ++k)
        records[k] = {0, k < image.color_parts + image.alpha_parts ? 0u : 1u};
    image.mark = prepared_mark;
    std::memcpy(base, &image, sizeof image);
    return ELG_OK;
}

elg_status elg_encode_part(void* shared, size_t shared_size, size_t part, void* work,
                           size_t work_size, void* out, size_t out_capacity) {
    SharedImage* image = prepared(shared, shared_size);
    if (image == nullptr || work == nullptr || out == nullptr) return ELG_INVALID_ARGUMENT;
    const elg_encode_options o = [&] {
        elg_encode_options x{};
        x.level = image->level;
        x.depth = image->with_alpha != 0 ? 0 : 24;
        return x;
    }();
    const PartsLayout p = parts_layout(image->pixels, o);
    if (part >= p.color_parts + p.alpha_parts) return ELG_INVALID_ARGUMENT;
    if (work_size < image->work_size || out_capacity < image->out_size) return ELG_BUFFER_TOO_SMALL;
    PartRecord& record = part_records(image)[part];
    if (part >= image->color_parts + image->alpha_parts) return ELG_OK;  // the alpha of 24 bits

    const LevelPlan plan = plan_for(o);
    const PartRange range = part_range(*image, part);
    std::uint8_t* base = reinterpret_cast<std::uint8_t*>(image);
    std::uint8_t* tables = aligned(work);
    EncodeOutput stream{static_cast<std::uint8_t*>(out) + range.offset,
                        static_cast<std::size_t>(range.room), 0, false, nullptr};
    const std::size_t count = static_cast<std::size_t>(image->pixels);
    if (!range.alpha) {
        encode_color_part(at<std::uint32_t>(base, p.color), count, image->width, plan,
                          color_tables_at(tables, p.t, plan), range.index, stream);
    } else {
        encode_alpha_part(base + p.alpha, count, image->width, plan,
                          alpha_tables_at(tables, p.t, plan, image->pixels), range.index, stream);
    }
    if (stream.full) return ELG_BUFFER_TOO_SMALL;  // cannot happen: the room is the bound
    record = {stream.size, 1};
    return ELG_OK;
}

elg_status elg_finish_encode(void* shared, size_t shared_size, void* out, size_t out_capacity,
                             size_t* out_size) {
    SharedImage* image = prepared(shared, shared_size);
    if (image == nullptr || out == nullptr || out_size == nullptr) return ELG_INVALID_ARGUMENT;
    if (out_capacity < image->out_size) return ELG_BUFFER_TOO_SMALL;
    const PartRecord* records = part_records(image);
    const std::uint64_t parts = image->color_parts + image->alpha_parts;
    for (std::uint64_t k = 0; k < parts; ++k)
        if (records[k].done == 0) return ELG_INVALID_ARGUMENT;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::uint64_t size = image->header_size;
    for (std::uint64_t k = 0; k < parts; ++k) {
        if (k == image->color_parts) bytes[size++] = between_planes;
        const PartRange range = part_range(*image, k);
        std::memmove(bytes + size, bytes + range.offset, static_cast<std::size_t>(records[k].size));
        size += records[k].size;
    }
    *out_size = static_cast<size_t>(size);
    return ELG_OK;
}
