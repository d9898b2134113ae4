// The encoder's round trip: every generated image at every level decodes, with the library and
// with the reference decoders, to exactly its pixels; a strict reader of the produced streams
// finds every code sound and counts the forms used.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <span>

#include "encode_support.hpp"
#include "support/reference_decoder.hpp"

namespace {

// Encodes generated images at levels 0 to 9 and checks each file in three ways: elg_decode, the
// reference decoders, and a strict reader of the codes. check_file does this for one file, first
// comparing pixels, then passing the payload to read_color_strictly and, for a 32-bit file, the
// rest to read_alpha_strictly. Both readers add to one FormCounts, and the test ends by requiring
// that each form was used somewhere. The order of the enumerators matters: the readers take forms
// from c_near or a_near on as copies, and the long row forms are reached by adding to c_row_long.
enum ColorForm {
    c_literal,
    c_literal_long,
    c_repeat,
    c_repeat_long,
    c_near,
    c_far,
    c_farthest,
    c_single_short,
    c_single_long,
    c_row_long,
    c_row_long_left,
    c_row_long_right,
    c_far_pixel,
    c_row,
    c_row_left,
    c_row_right,
    color_forms
};
// Indexed by ColorForm, so the two lists must keep the same order.
const char* const color_form_names[] = {
    "literal",   "literal long", "repeat",      "repeat long", "near",          "far",
    "farthest",  "single short", "single long", "row long",    "row long left", "row long right",
    "far pixel", "row",          "row left",    "row right"};

enum AlphaForm {
    a_literal,
    a_literal_long,
    a_repeat,
    a_repeat_long,
    a_near,
    a_far_counted,
    a_far_3,
    a_far_4,
    a_short_1,
    a_short_2,
    alpha_forms
};
const char* const alpha_form_names[] = {"literal", "literal long", "repeat", "repeat long",
                                        "near",    "far counted",  "far 3",  "far 4",
                                        "short 1", "short 2"};

struct FormCounts {
    std::array<std::uint64_t, color_forms> color{};
    std::array<std::uint64_t, alpha_forms> alpha{};
};

// A strict reader of the streams: any code whose count runs past the plane, that copies what
// is not yet written, or whose row reference leaves the row it names fails the test. Gives
// where the colour stream ends.
std::size_t read_color_strictly(std::span<const std::uint8_t> s, std::size_t total,
                                std::size_t width, FormCounts& counts, std::string& fault) {
    // r is the place in the stream, n the number of pixels produced so far. A sound code moves
    // both on, so the loop ends once the plane is full or a fault is found.
    std::size_t r = 0, n = 0;
    while (n < total) {
        if (r >= s.size()) {
            fault = "colour stream ends early";
            return r;
        }
        const unsigned c = s[r];
        const auto op = [&](std::size_t i) -> std::size_t {
            // An operand past the end reads as 0; the code's size still counts it, so the check of
            // r + size below reports the cut stream.
            return r + i < s.size() ? s[r + i] : 0;
        };
        std::size_t count = 1, size = 1, back = 0;
        long shift = 0;
        std::size_t rows = 0;
        int form = 0;
        if (c <= 0x1F) {
            form = c_literal, count = (c & 0x1F) + 1, size = 1 + 3 * count;
        } else if (c <= 0x3F) {
            // The long counts begin where the short ones stop: c_literal covers 1 to 32, this one
            // 33 to 33 + 8191 = 8224. So 0x21 0x05 means 256 + 5 + 33 = 294 pixels and 2 + 3 * 294
            // = 884 bytes.
            form = c_literal_long, count = (c & 0x1F) * 256 + op(1) + 33, size = 2 + 3 * count;
        } else if (c <= 0x5F) {
            form = c_repeat, count = (c & 0x1F) + 2, size = 4;
        } else if (c <= 0x7F) {
            form = c_repeat_long, count = (c & 0x1F) * 256 + op(1) + 34, size = 5;
        } else if (c <= 0x8F) {
            form = c_near, count = (c & 0x0F) + 1, back = op(1) + 2, size = 2;
        } else if (c <= 0x9F) {
            form = c_far, back = (c & 0x0F) * 256 + op(1) + 2, count = op(2) + 1, size = 3;
        } else if (c <= 0xAF) {
            // Distances carry on from c_far, which ends at 15 * 256 + 255 + 2 = 4097; with 20 bits
            // this form reaches 4098 + 1048575 = 1052673 pixels back.
            form = c_farthest, back = (c & 0x0F) * 65536 + op(1) * 256 + op(2) + 4098;
            count = op(3) + 1, size = 4;
        } else if (c <= 0xB7) {
            form = c_single_short, back = (c & 7) + 2;
        } else if (c <= 0xBF) {
            form = c_single_long, back = (c & 7) * 256 + op(1) + 10, size = 2;
        } else if (c <= 0xCF) {
            // Two bits of c and one byte give 16 to 1039 rows, following on from the short row
            // forms, of which c_row_right stops at 15 because 0xFF is the terminator.
            rows = (c & 3) * 256 + op(1) + 16, size = 2;
            const unsigned kind = (c >> 2) & 3;
            form = kind == 3 ? c_far_pixel : c_row_long + int(kind);
            shift = kind == 1 ? -1 : kind == 2 ? 1 : 0;
            // Here the bits mean a plain distance from 2058, one past the 2057 of c_single_long,
            // up to 3081. Setting rows to 0 skips the row check below.
            if (kind == 3) back = (c & 3) * 256 + op(1) + 2058, rows = 0;
        } else if (c <= 0xFE) {
            rows = (c & 0x0F) + 1;
            form = c <= 0xDF ? c_row : c <= 0xEF ? c_row_left : c_row_right;
            shift = c <= 0xDF ? 0 : c <= 0xEF ? -1 : 1;
        } else {
            fault = "terminator in the colour stream";
            return r;
        }
        if (rows != 0) {
            // A distance alone cannot show that a shifted reference has left its row: at x = 0 a
            // left shift lands on the last pixel of the row before, which may well be written
            // already. So the column is checked too, and rows * width > n catches a row above the
            // image.
            const long x = long(n % width) + shift;
            if (x < 0 || x >= long(width) || rows * width > n) {
                fault = "row reference outside the image at pixel " + std::to_string(n);
                return r;
            }
            // A left shift lengthens the distance: 2 rows up and one left at width 100 is 200 + 1
            // = 201.
            back = rows * width - shift;
        }
        if (r + size > s.size() || n + count > total) {
            fault = "code runs past the stream or the plane at pixel " + std::to_string(n);
            return r;
        }
        // Literals and repeats have no distance and are left out by the form test. A count greater
        // than back is accepted: such a copy reads pixels it has itself just written.
        if (form >= c_near && (back == 0 || back > n)) {
            fault = "copy of an unwritten pixel at " + std::to_string(n);
            return r;
        }
        ++counts.color[form];
        r += size;
        n += count;
    }
    // The place just after the last code; a 32-bit file has the 0xFF byte there, which the caller
    // steps over.
    return r;
}

void read_alpha_strictly(std::span<const std::uint8_t> s, std::size_t total, FormCounts& counts,
                         std::string& fault) {
    std::size_t r = 0, n = 0;
    while (n < total) {
        if (r >= s.size()) {
            fault = "alpha stream ends early";
            return;
        }
        const unsigned c = s[r];
        const auto op = [&](std::size_t i) -> std::size_t {
            return r + i < s.size() ? s[r + i] : 0;
        };
        std::size_t count = 0, size = 1, distance = 0;
        int form = 0;
        if (c <= 0x1F) {
            form = a_literal, count = (c & 0x1F) + 1, size = 1 + count;
        } else if (c <= 0x3F) {
            form = a_literal_long, count = (c & 0x1F) * 256 + op(1) + 33, size = 2 + count;
        } else if (c <= 0x5F) {
            form = a_repeat, count = (c & 0x1F) + 3, size = 2;
        } else if (c <= 0x7F) {
            form = a_repeat_long, count = (c & 0x1F) * 256 + op(1) + 35, size = 3;
        } else if (c <= 0x8F) {
            form = a_near, count = (c & 0x0F) + 2, distance = op(1) + 2, size = 2;
        } else if (c <= 0x9F) {
            // Distances go from 3 to 4098 in the three far forms; a_far_3 and a_far_4 give the
            // count by the code's range and so save the count byte.
            form = a_far_counted, distance = (c & 0x0F) * 256 + op(1) + 3, count = op(2) + 4;
            size = 3;
        } else if (c <= 0xBF) {
            form = c <= 0xAF ? a_far_3 : a_far_4, distance = (c & 0x0F) * 256 + op(1) + 3;
            count = c <= 0xAF ? 3 : 4, size = 2;
        } else if (c <= 0xDF) {
            form = a_short_1, distance = (c & 0x1F) + 1, count = 1;
        } else if (c <= 0xFE) {
            form = a_short_2, distance = (c & 0x1F) + 2, count = 2;
        } else {
            fault = "terminator in the alpha stream";
            return;
        }
        if (r + size > s.size() || n + count > total) {
            fault = "alpha code runs past the stream or the plane at byte " + std::to_string(n);
            return;
        }
        if (form >= a_near && distance > n) {
            fault = "copy of an unwritten alpha byte at " + std::to_string(n);
            return;
        }
        ++counts.alpha[form];
        r += size;
        n += count;
    }
    // Nothing may follow the alpha stream, not even a 0xFF; the colour reader leaves that
    // judgement to its caller, as a 32-bit file goes on there.
    if (r != s.size()) fault = "bytes after the alpha stream";
}

// Checks one encoded file against its image; gives the faults found, empty when none.
std::string check_file(const TestImage& im, const Bytes& file, bool expect_24, FormCounts& counts) {
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return "header unreadable";
    if (info.width != im.width || info.height != im.height) return "wrong size in the header";
    if ((info.depth == 24) != expect_24) return "depth " + std::to_string(info.depth);
    const std::size_t n = std::size_t(im.width) * im.height;

    // The library.
    Bytes decoded(n * 4);
    std::vector<std::uint8_t> work(elg_work_size(&info, nullptr, im.width * 4));
    elg_report report{};
    if (elg_decode(file.data(), file.size(), nullptr, decoded.data(), decoded.size(), im.width * 4,
                   work.data(), work.size(), &report) != ELG_OK)
        return "elg_decode failed";
    if (report.color.stop != ELG_STOP_FULL) return "colour plane not full";
    if (info.depth == 32 && report.alpha.stop != ELG_STOP_FULL) return "alpha plane not full";
    Bytes expected = im.pixels;
    if (expect_24) {
        for (std::size_t i = 0; i < n; ++i)
            expected[i * 4 + 3] = 0xFF;
    }
    if (decoded != expected) return "elg_decode gives other pixels";

    // The reference decoders.
    const std::span<const std::uint8_t> payload(file.data() + info.payload_offset,
                                                file.size() - info.payload_offset);
    Bytes plane(n * 4);
    const std::size_t alpha_start = reference_color_plane(payload, plane, im.width);
    // Opaque to begin with, so a 24-bit file, which has no alpha stream, compares with 0xFF in the
    // alpha bytes.
    Bytes alpha(n, 0xFF);
    if (info.depth == 32) {
        if (alpha_start > payload.size()) return "no alpha stream";
        if (payload[alpha_start - 1] != 0xFF) return "the byte before the alpha stream is not 0xFF";
        reference_alpha_plane(payload.subspan(alpha_start), alpha);
    }
    for (std::size_t i = 0; i < n; ++i)
        plane[i * 4 + 3] = alpha[i];
    if (plane != expected) return "the reference decoders give other pixels";

    std::string fault;
    const std::size_t color_end = read_color_strictly(payload, n, im.width, counts, fault);
    if (!fault.empty()) return fault;
    if (info.depth == 24) {
        if (color_end != payload.size()) return "bytes after the colour stream";
    } else {
        read_alpha_strictly(payload.subspan(color_end + 1), n, counts, fault);
    }
    return fault;
}

std::uint32_t random_colour(std::mt19937_64& rng) {
    return std::uint32_t(rng()) & 0xFFFFFF;
}

TestImage blank(std::string name, std::uint32_t w, std::uint32_t h) {
    return {std::move(name), w, h, Bytes(std::size_t(w) * h * 4, 0xFF)};
}

// The generated images: each shows the encoder a kind of content or an edge of the format.
std::vector<TestImage> test_images() {
    // The images draw from one generator in turn: adding a draw or an image changes the random
    // content of those after it.
    std::mt19937_64 rng(20261222);
    std::vector<TestImage> images;
    {
        TestImage im = blank("noise with random alpha", 61, 47);
        for (auto& b : im.pixels)
            b = std::uint8_t(rng());
        images.push_back(im);
    }
    {
        // Few colours in rectangles and stripes, opaque: a 24-bit file.
        TestImage im = blank("flat art", 203, 130);
        const std::uint32_t palette[] = {0x102030, 0xF0F0F0, 0x3366CC, 0x000000, 0xCC2200};
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x) {
                std::uint32_t k = ((x / 13) + (y / 7)) % 5;
                if ((x + y) % 17 == 0) k = (k + 1) % 5;             // diagonal lines
                if (rng() % 50 == 0) k = std::uint32_t(rng() % 5);  // specks
                set_pixel(im, std::size_t(y) * im.width + x, palette[k], 0xFF);
            }
        images.push_back(im);
    }
    {
        TestImage im = blank("gradient", 300, 200);
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x)
                set_pixel(im, std::size_t(y) * im.width + x,
                          (x * 255 / 299) | ((y * 255 / 199) << 8) | (((x + y) / 4 & 0xFF) << 16),
                          std::uint8_t(x * 255 / 299));
        images.push_back(im);
    }
    {
        // A sprite: a disc with a soft edge, noise under the transparent pixels, a few colours
        // inside, and a long run of one colour at the bottom.
        TestImage im = blank("sprite", 120, 2100);
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x) {
                const double dx = x - 60.0, dy = (y % 140) - 70.0;
                const double r = std::sqrt(dx * dx + dy * dy);
                // Full cover up to 49.5 pixels from the centre and none from 50.5 on, so the soft
                // edge is one pixel wide.
                const double cover = std::clamp(50.5 - r, 0.0, 1.0);
                const std::uint32_t inside = (std::uint32_t(r) / 9 % 3) * 0x304050 + 0x102000;
                std::uint32_t colour = cover > 0 ? inside : random_colour(rng) & 0x0F0F0F;
                std::uint8_t alpha = std::uint8_t(255 * cover);
                // From row 1400 on the colour is one run of 700 * 120 = 84000 pixels, more than
                // the 8225 one repeat can hold, while the alpha changes between 0 and 255 in long
                // bands.
                if (y >= 1400) colour = 0x123456, alpha = y % 300 < 150 ? 0 : 0xFF;
                set_pixel(im, std::size_t(y) * im.width + x, colour, alpha);
            }
        images.push_back(im);
    }
    {
        // Every pixel equals the one 1039 rows up; rows wide enough that only row references
        // reach that far.
        TestImage im = blank("1039 rows up, wide", 1100, 1045);
        for (std::size_t i = 0; i < std::size_t(im.width) * im.height; ++i) {
            // 1039 * 1100 = 1142900 pixels, past the 1052673 that c_farthest reaches; 1039 is also
            // the most rows a long row form can name. The last 6 of the 1045 rows are copies.
            const std::size_t up = 1039 * std::size_t(im.width);
            if (i >= up) {
                std::copy_n(&im.pixels[(i - up) * 4], 4, &im.pixels[i * 4]);
            } else {
                set_pixel(im, i, random_colour(rng), std::uint8_t(rng() % 4 * 85));
            }
        }
        images.push_back(im);
    }
    {
        TestImage im = blank("1039 rows up, narrow", 3, 2200);
        for (std::size_t i = 0; i < std::size_t(im.width) * im.height; ++i) {
            // The distance is 3117 pixels: too far for c_far_pixel with its 3081, within the 4097
            // of c_far.
            if (i >= 3 * 1039) {
                std::copy_n(&im.pixels[(i - 3 * 1039) * 4], 4, &im.pixels[i * 4]);
            } else {
                set_pixel(im, i, random_colour(rng), 0xFF);
            }
        }
        images.push_back(im);
    }
    {
        // Rows that repeat the row above shifted by one, with noise rows now and then: row
        // references left and right, short and long.
        TestImage im = blank("shifted rows", 1200, 60);
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x) {
                const std::size_t i = std::size_t(y) * im.width + x;
                const long from = long(y % 3) - 1;  // -1, 0, 1
                const bool fresh = y < 20 || rng() % 3 == 0 || long(x) + from < 0 ||
                                   long(x) + from >= long(im.width);
                // Even rows look 1 row up, which a one-byte row form can name; odd rows look 18
                // up, which needs the two-byte forms. The first 20 rows are noise, so the source
                // row exists.
                const std::size_t rows = 1 + (y % 2 == 0 ? 0 : 17);
                if (fresh || y < rows) {
                    set_pixel(im, i, random_colour(rng), 0xFF);
                } else {
                    std::copy_n(&im.pixels[(i - rows * im.width + from) * 4], 4, &im.pixels[i * 4]);
                }
            }
        images.push_back(im);
    }
    {
        // Repeating texture of period 5000: far back-references, near ones, single pixels.
        TestImage im = blank("texture", 97, 200);
        // 5000 is past the 4097 of c_far, so repeats of the whole motif need c_farthest, and past
        // the 4098 that alpha distances reach, so half of the alpha has a period of 7 instead.
        std::vector<std::uint32_t> motif(5000);
        for (auto& m : motif)
            m = rng() % 4 == 0 ? random_colour(rng) : 0x808080 + std::uint32_t(rng() % 3);
        for (std::size_t i = 0; i < std::size_t(im.width) * im.height; ++i) {
            std::uint32_t colour = motif[i % 5000];
            if (rng() % 40 == 0) colour = random_colour(rng);
            set_pixel(im, i, colour, std::uint8_t(i % 5000 < 2500 ? (i % 7) * 30 : 0xFF));
        }
        images.push_back(im);
    }
    images.push_back(blank("1 x 1", 1, 1));
    {
        TestImage im = blank("1 x 65535", 1, 65535);
        // Runs of 500 equal pixels alternate with 500 dark random ones; alpha steps up by one
        // every 256 rows, from 0 to 255. With a width of 1 a shifted row reference has no valid
        // column.
        for (std::size_t i = 0; i < 65535; ++i)
            set_pixel(im, i, i % 1000 < 500 ? 0x00FF00 : random_colour(rng) & 0x030303,
                      std::uint8_t(i / 256));
        images.push_back(im);
    }
    {
        TestImage im = blank("65535 x 1", 65535, 1);
        for (std::size_t i = 0; i < 65535; ++i)
            set_pixel(im, i, std::uint32_t(i / 700) * 0x010203, 0xFF);
        images.push_back(im);
    }
    // At these widths at least two pixels in three sit at the edge of a row, where one or both of
    // the shifted references are not allowed.
    for (std::uint32_t w = 1; w <= 3; ++w) {
        TestImage im = blank("width " + std::to_string(w), w, 300);
        for (std::size_t i = 0; i < std::size_t(w) * 300; ++i)
            set_pixel(im, i, std::uint32_t(rng() % 3) * 0x404040,
                      std::uint8_t(rng() % 2 ? 0xFF : 0x80));
        images.push_back(im);
    }
    return images;
}

// The answer is what check_file expects of the header's depth: 24 for an opaque image, and not 24
// if one alpha byte differs from 0xFF.
bool opaque(const TestImage& im) {
    for (std::size_t i = 3; i < im.pixels.size(); i += 4)
        if (im.pixels[i] != 0xFF) return false;
    return true;
}

TEST(EncodeRoundTrip, EveryImageAtEveryLevelDecodesToItsPixels) {
    // One tally for all images and levels: a form need turn up just once, so changing or removing
    // an image may leave a form unused and fail the checks at the end.
    FormCounts counts;
    for (const TestImage& im : test_images()) {
        for (int level = 0; level <= 9; ++level) {
            elg_encode_options o{};
            o.level = level;
            const Encoded e = encode_image(im.pixels, im.width, im.height, im.width * 4, o);
            ASSERT_EQ(e.status, ELG_OK) << im.name << ", level " << level;
            const std::string fault = check_file(im, e.file, opaque(im), counts);
            EXPECT_EQ(fault, "") << im.name << ", level " << level;
        }
    }
    for (int f = 0; f < color_forms; ++f)
        EXPECT_GT(counts.color[f], 0u) << "colour form never used: " << color_form_names[f];
    for (int f = 0; f < alpha_forms; ++f)
        EXPECT_GT(counts.alpha[f], 0u) << "alpha form never used: " << alpha_form_names[f];
}

}  // namespace
