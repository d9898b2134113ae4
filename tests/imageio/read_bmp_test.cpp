// The BMP reader: every header, depth and row order it takes, what rastify writes, and hostile
// files, each read from a buffer of its exact length.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "elg/elg.h"
#include "imageio/bmp_headers.hpp"
#include "imageio/read_bmp.hpp"
#include "support/files.hpp"
#include "support/make_bmp.hpp"

namespace {

// Varied colours and every kind of alpha: 0, 255 and values between.
Bytes test_rgba(std::uint32_t width, std::uint32_t height) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t i = y * width + x;
            rgba.push_back(std::uint8_t(i * 37 + 11));
            rgba.push_back(std::uint8_t(x * 90 + y * 7));
            rgba.push_back(std::uint8_t(255 - i * 13));
            // Pixel 0 gets alpha 100, so even a 1 x 1 image has a non-zero alpha. The plain 32-bit
            // forms depend on that: a file whose fourth bytes are all 0 is read as opaque with a
            // warning, and the mask cases expect alpha and no warning. Pixels 1, 2 and 3 get 0,
            // 255 and 187; larger products wrap modulo 256.
            rgba.push_back(std::uint8_t(i % 3 == 1 ? 0 : i % 3 == 2 ? 255 : i * 29 + 100));
        }
    }
    return rgba;
}

// What a reader must give for an 8-bit value stored in the field of `mask`: the value itself
// for fields of 8 bits or more, a narrower field scaled to 0-255.
std::uint8_t through_mask(std::uint8_t value, std::uint32_t mask, std::uint8_t absent) {
    // A field the form lacks gives the caller's default: 0 for a colour, 255 for alpha.
    if (mask == 0) return absent;
    const int bits = std::popcount(mask);
    if (bits >= 8) return value;
    const double largest = (1 << bits) - 1;
    // The top bits of the value are kept, then stretched so that the largest field value gives
    // 255. With a 5-bit field, 200 is stored as 200 >> 3 = 25 and comes back as 25 * 255 / 31 =
    // 205.6, rounded to 206. With 2 bits, 100 becomes 1 and comes back as 85.
    return std::uint8_t(std::lround((value >> (8 - bits)) * 255.0 / largest));
}

// The copy matters most for files shortened by `cut`: shrinking a vector keeps its old allocation,
// so a read past the end would still land in owned memory. The copy dies on return, so the result
// must not point into it.
ReadResult read_exact(const Bytes& file, const ReadLimits& limits = {}) {
    const Bytes copy(file);  // exactly file.size() bytes on the heap, for AddressSanitizer
    return read_bmp(copy, limits);
}

struct MaskCase {
    const char* name;
    // Filled in this order: info header size, bits per pixel, compression number, the masks,
    // whether rows run top-down, and the palette colour count where one is given.
    BmpForm form;
    bool alpha;  // the alpha mask or the fourth byte is read
};

// Masks stand in the order red, green, blue, alpha and apply to the little-endian pixel value, so
// these put blue first in the file. A zero alpha mask means that the form has no alpha.
constexpr std::array<std::uint32_t, 4> bgr_masks = {0xFF0000, 0xFF00, 0xFF, 0};
// Alpha sits in the lowest byte here, so a reader that takes a fixed byte order instead of
// following the masks gives wrong colours.
constexpr std::array<std::uint32_t, 4> rgba_order = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};

// Compression 0 is BI_RGB, 3 is BI_BITFIELDS and 6 is BI_ALPHABITFIELDS. Each name becomes the end
// of a GoogleTest name, so it must be unique and hold only letters, digits and underscores. A new
// row needs its `alpha` flag to agree with its masks, since the test predicts the fourth byte from
// both.
const MaskCase mask_cases[] = {
    {"rgb24_bottom_up", {40, 24, 0, {}, false}, false},
    {"rgb24_top_down", {40, 24, 0, {}, true}, false},
    {"v5_rgb24", {124, 24, 0, {}, false}, false},
    {"rgb32_alpha_bottom_up", {40, 32, 0, bgra_masks, false}, true},
    {"rgb32_alpha_top_down", {40, 32, 0, bgra_masks, true}, true},
    {"v4_rgb32_alpha", {108, 32, 0, bgra_masks, false}, true},
    {"bitfields32_no_alpha_mask", {40, 32, 3, bgr_masks, false}, false},
    {"alphabitfields32", {40, 32, 6, bgra_masks, false}, true},
    {"v3_bitfields32_alpha", {56, 32, 3, bgra_masks, false}, true},
    {"v4_bitfields32_alpha", {108, 32, 3, bgra_masks, true}, true},
    {"v5_bitfields32_alpha_bottom_up", {124, 32, 3, bgra_masks, false}, true},
    {"v5_bitfields32_alpha_top_down", {124, 32, 3, bgra_masks, true}, true},
    {"v5_bitfields32_zero_alpha_mask", {124, 32, 3, bgr_masks, false}, false},
    {"v5_bitfields32_rgba_order", {124, 32, 3, rgba_order, false}, true},
    {"v5_bitfields32_10_10_10_2", {124, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}, true},
    {"v2_bitfields32", {52, 32, 3, bgr_masks, true}, false},
    {"rgb16_555", {40, 16, 0, {0x7C00, 0x3E0, 0x1F, 0}, false}, false},
    {"bitfields16_565", {40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, true}, false},
    {"v3_bitfields16_4444", {56, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}, false}, true},
    {"v5_bitfields16_1555", {124, 16, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}, false}, true},
};

class BmpMasks : public testing::TestWithParam<MaskCase> {};

// The pattern is written in the case's form and read back; the expected pixels come from the same
// pattern passed through the same masks, top row first whichever way the file stores its rows.
TEST_P(BmpMasks, ReadsEveryPixelOfEverySize) {
    const MaskCase& c = GetParam();
    // Widths 1 to 5 and 9 give every row padding of 24 and 16 bits.
    for (const auto& [width, height] :
         {std::pair{1u, 1u}, {2u, 3u}, {3u, 2u}, {5u, 3u}, {9u, 4u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Bytes rgba = test_rgba(width, height);
        // 24 bits keep the colour bytes; BI_RGB at 16 bits is 5-5-5 whatever the masks say.
        const std::array<std::uint32_t, 4> masks =
            c.form.bits == 24 ? std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0}
                              : c.form.masks;
        const ReadResult r = read_exact(make_bmp(c.form, width, height, rgba));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.warning, "");
        EXPECT_EQ(r.image.width, width);
        EXPECT_EQ(r.image.height, height);
        EXPECT_EQ(r.image.has_alpha, c.alpha);
        Bytes expected(rgba.size());
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            for (int ch = 0; ch < 3; ++ch)
                expected[i + ch] = through_mask(rgba[i + ch], masks[ch], 0);
            // A form without alpha must read as 255 everywhere, although the pattern's own alpha
            // varies from pixel to pixel.
            expected[i + 3] = c.alpha ? through_mask(rgba[i + 3], masks[3], 0xFF) : 0xFF;
        }
        EXPECT_EQ(r.image.rgba, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BmpMasks, testing::ValuesIn(mask_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PaletteCase {
    const char* name;
    BmpForm form;
    std::uint32_t colours;  // entries written
};

// A colour count of 0 in the header stands for the full table of 1 << bits entries, hence 256, 16
// and 2 written. The rows with 7 and 5 state a shorter table. The 12-byte core header has no count
// field, and its palette entries take three bytes instead of four.
const PaletteCase palette_cases[] = {
    {"bits8_full", {40, 8, 0, {}, false, 0}, 256},
    {"bits8_few_colours", {40, 8, 0, {}, false, 7}, 7},
    {"bits8_top_down", {40, 8, 0, {}, true, 7}, 7},
    {"bits4", {40, 4, 0, {}, false, 0}, 16},
    {"bits4_few_colours", {124, 4, 0, {}, false, 5}, 5},
    {"bits1", {40, 1, 0, {}, false, 0}, 2},
    {"core_bits8", {12, 8, 0, {}, false, 0}, 256},
    {"core_bits1", {12, 1, 0, {}, false, 0}, 2},
};

class BmpPalettes : public testing::TestWithParam<PaletteCase> {};

TEST_P(BmpPalettes, GiveThePaletteColoursOpaque) {
    const PaletteCase& c = GetParam();
    std::vector<PaletteEntry> palette;
    // The second component, 255 - i, differs for each of up to 256 entries, so a pixel looked up
    // under the wrong index cannot pass by chance.
    for (std::uint32_t i = 0; i < c.colours; ++i)
        palette.push_back({std::uint8_t(i * 41), std::uint8_t(255 - i), std::uint8_t(i * 7 + 3)});
    // Widths that leave bits and bytes over at the end of a row.
    for (const auto& [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {9u, 3u}, {33u, 2u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Bytes indices;
        // The modulo keeps each index inside the palette, because the reader refuses one outside
        // it. For width 9 and 7 colours, pixel 10 gets (50 + 1) % 7 = 2.
        for (std::uint32_t i = 0; i < width * height; ++i)
            indices.push_back(std::uint8_t((i * 5 + i / width) % c.colours));
        // For palette forms the pixel argument holds one index a byte, top row first, instead of
        // RGBA.
        const ReadResult r = read_exact(make_bmp(c.form, width, height, indices, palette));
        ASSERT_EQ(r.error, "");
        EXPECT_FALSE(r.image.has_alpha);
        Bytes expected;
        for (std::uint8_t index : indices)
            expected =
                concat({expected, {palette[index][0], palette[index][1], palette[index][2], 0xFF}});
        EXPECT_EQ(r.image.rgba, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BmpPalettes, testing::ValuesIn(palette_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The headers rastify writes, with its bottom-up BGRA rows: alpha read as it is.
TEST(BmpRastify, HeadersOfTheSharedWriterReadBackExactly) {
    const std::uint32_t width = 5, height = 3;
    const Bytes rgba = test_rgba(width, height);
    Bytes data;
    // The decrement inside the condition visits rows 2, 1 and 0 and then stops; a plain `y >= 0`
    // would always hold for an unsigned value.
    for (std::uint32_t y = height; y-- > 0;) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgba.data() + 4 * (y * width + x);
            // Red and blue change places, as the file stores blue first. Rows of 5 * 4 = 20 bytes
            // are already a multiple of four, so no padding follows them.
            data = concat({data, {p[2], p[1], p[0], p[3]}});
        }
    }
    const BitmapHeaders h = bitmap_headers(data.size(), width, height, 4);
    // The pixels follow the headers directly, so this also checks that the pixel offset written in
    // the headers equals their own length.
    const ReadResult r = read_exact(concat({Bytes(h.begin(), h.end()), data}));
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.image.has_alpha);
    EXPECT_EQ(r.image.rgba, rgba);
}

// The real program on the shipped samples: the pixels elg_decode gives, alpha included.
TEST(BmpRastify, OutputOfTheProgramReadsAsTheDecoderDecodes) {
    const fs::path dir = make_temp_dir();
    for (const char* name : {"badge", "stripes"}) {
        SCOPED_TRACE(name);
        const fs::path elg = fs::path(EXAMPLES_DIR) / (std::string(name) + ".elg");
        const fs::path bmp = dir / (std::string(name) + ".bmp");
        ASSERT_EQ(run_program(RASTIFY_EXE, {"rastify", elg.string(), bmp.string()}, dir).status, 0);
        const Bytes file = read_file(elg);
        elg_info info{};
        // The sizes of both buffers below come from `info`, so it has to be read before anything
        // is allocated or decoded.
        ASSERT_EQ(elg_read_info(file.data(), file.size(), &info), ELG_OK);
        const elg_decode_options options{ELG_RGBA, 0, 0};
        Bytes pixels(std::size_t(info.width) * info.height * 4);
        // The work size is asked for with the same options and row stride as the decode call. A
        // stride of width * 4 leaves no gaps between rows, which lets `pixels` be compared whole
        // with the reader's result.
        Bytes work(elg_work_size(&info, &options, info.width * 4));
        ASSERT_EQ(elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(),
                             info.width * 4, work.data(), work.size(), nullptr),
                  ELG_OK);
        const ReadResult r = read_exact(read_file(bmp));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.image.width, info.width);
        EXPECT_EQ(r.image.height, info.height);
        EXPECT_EQ(r.image.rgba, pixels);
    }
    fs::remove_all(dir);
}

// Plain 32-bit BMPs have no field that says whether the fourth byte is alpha, and many writers
// leave it 0. Taken literally, such a file would be an invisible image.
TEST(BmpAlpha, FourthBytesAllZeroReadAsOpaqueWithAWarning) {
    Bytes rgba = test_rgba(5, 3);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0;
    const BmpForm form{40, 32, 0, bgra_masks, false};
    const ReadResult r = read_exact(make_bmp(form, 5, 3, rgba));
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.image.has_alpha);
    EXPECT_EQ(r.warning, "every alpha byte of this 32-bit BMP is 0: read as opaque");
    // Only alpha changes in the expected pixels: the colours must come through untouched.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i + 3] = 0xFF;
    EXPECT_EQ(r.image.rgba, rgba);

    // An alpha mask says what the byte is: a wholly transparent image stays so.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0;
    const ReadResult masked = read_exact(make_bmp({124, 32, 3, bgra_masks}, 5, 3, rgba));
    ASSERT_EQ(masked.error, "");
    EXPECT_TRUE(masked.image.has_alpha);
    EXPECT_EQ(masked.warning, "");
    EXPECT_EQ(masked.image.rgba, rgba);
}

// Writes little-endian, as BMP fields are: 4000 becomes A0 0F 00 00. The caller must make sure
// that at + 4 does not pass the end.
void put32(Bytes& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = std::uint8_t(v >> (8 * i));
}

struct BrokenCase {
    const char* name;
    // A function rather than the bytes, so a file is built when its test runs and not while the
    // table is set up at program start.
    std::function<Bytes()> file;
    // Compared whole with the reader's message, so a change of wording there has to be made here
    // too.
    std::string error;
};

// With the default 24-bit form the file has 102 bytes: 54 of headers and three rows of 16, each 15
// bytes of colour and one of padding. The expected messages in `broken_cases` quote these sizes.
Bytes small_bmp(const BmpForm& form = {}) {
    return make_bmp(form, 5, 3, test_rgba(5, 3));
}
// All 15 pixels have index 5, so the file is sound only from 6 colours up. The cases with 3 and 5
// colours fail on that index, while 8 colours leave a sound file to damage elsewhere.
Bytes small_palette_bmp(std::uint32_t colours) {
    BmpForm form{40, 8, 0, {}, false, colours};
    std::vector<PaletteEntry> palette(colours, PaletteEntry{1, 2, 3});
    return make_bmp(form, 5, 3, Bytes(15, 5), palette);
}
// Takes the file by value and returns it, so calls can be nested to change two fields, such as
// width and height.
Bytes with32(Bytes f, std::size_t at, std::uint32_t v) {
    put32(f, at, v);
    return f;
}
Bytes with16(Bytes f, std::size_t at, std::uint16_t v) {
    f[at] = std::uint8_t(v);
    f[at + 1] = std::uint8_t(v >> 8);
    return f;
}
// Meant for sizes up to the present one; a larger size would append zeros. Keeping 54 + 16 * 2 +
// 14 = 100 bytes of the small file leaves 46 bytes of pixels where 47 are needed, as the last
// row's padding is not counted.
Bytes cut(Bytes f, std::size_t size) {
    f.resize(size);
    return f;
}

// Offsets patched here: 10 is the start of the pixels, 14 the info header size, 18 the width, 22
// the height, 28 the bit depth, 30 the compression, 46 the palette count and 54 the first mask.
// Height 0x80000000 is the lowest signed value, whose magnitude does not fit a signed 32-bit
// integer. A count of 200 with only 3 entries before the pixels must be treated as a palette of 3.
const BrokenCase broken_cases[] = {
    {"empty", [] { return Bytes{}; }, "not a BMP file"},
    {"other_format",
     [] {
         return Bytes{0x89, 'P', 'N', 'G'};
     },
     "not a BMP file"},
    {"magic_only",
     [] {
         // The magic is right this time, so the complaint moves on to the missing header.
         return Bytes{'B', 'M'};
     },
     "truncated BMP header"},
    {"cut_in_info_header", [] { return cut(small_bmp(), 40); }, "truncated BMP header"},
    {"os2_header", [] { return with32(small_bmp(), 14, 64); }, "unsupported BMP header size 64"},
    {"header_size_huge", [] { return with32(small_bmp(), 14, 0xFFFFFFFF); },
     "unsupported BMP header size 4294967295"},
    {"rle8", [] { return with32(small_palette_bmp(8), 30, 1); }, "unsupported BMP compression 1"},
    {"jpeg", [] { return with32(small_bmp(), 30, 4); }, "unsupported BMP compression 4"},
    {"png", [] { return with32(small_bmp(), 30, 5); }, "unsupported BMP compression 5"},
    {"bits7", [] { return with16(small_bmp(), 28, 7); }, "unsupported BMP bit depth 7"},
    {"bits0", [] { return with16(small_bmp(), 28, 0); }, "unsupported BMP bit depth 0"},
    {"bitfields24", [] { return with32(small_bmp(), 30, 3); },
     "unsupported BMP bit depth 24 with bit fields"},
    {"masks_cut",
     [] {
         // After a 40-byte header the three masks take bytes 54 to 65, so a cut at 60 falls inside
         // the second.
         return cut(small_bmp({40, 32, 3, bgr_masks}), 60);
     },
     "truncated BMP header"},
    {"mask_in_pieces",
     [] {
         // 0xF0F has a gap between its two groups of four bits, so no single shift and width can
         // describe it.
         return with32(small_bmp({124, 32, 3, bgra_masks}), 54, 0xF0F);
     },
     "BMP colour mask 0x00000F0F is not one run of bits"},
    {"mask_past_16_bits",
     [] {
         // The mask is one run, but its bits 16 to 20 lie above a 16-bit pixel.
         return small_bmp({56, 16, 3, {0x1F0000, 0x3E0, 0x1F, 0}});
     },
     "BMP colour mask 0x001F0000 outside a 16-bit pixel"},
    {"width_zero", [] { return with32(small_bmp(), 18, 0); }, "image has no pixels (0 x 3)"},
    {"height_zero", [] { return with32(small_bmp(), 22, 0); }, "image has no pixels (5 x 0)"},
    {"width_negative", [] { return with32(small_bmp(), 18, std::uint32_t(-5)); },
     "bad BMP width -5"},
    {"width_past_the_format", [] { return with32(small_bmp(), 18, 65536); },
     "image too large (65536 x 3, at most 65535 pixels a side)"},
    {"height_most_negative", [] { return with32(small_bmp(), 22, 0x80000000); },
     "image too large (5 x 2147483648, at most 65535 pixels a side)"},
    {"width_most_positive", [] { return with32(small_bmp(), 18, 0x7FFFFFFF); },
     "image too large (2147483647 x 3, at most 65535 pixels a side)"},
    {"beyond_the_memory_limit", [] { return with32(with32(small_bmp(), 18, 65535), 22, 65535); },
     "image too large (65535 x 65535, more than the 1024 MiB limit for pixels)"},
    {"large_without_its_pixels", [] { return with32(with32(small_bmp(), 18, 4000), 22, 4000); },
     "truncated BMP pixel data (48 of 48000000 bytes)"},
    {"last_row_cut", [] { return cut(small_bmp(), 54 + 16 * 2 + 14); },
     "truncated BMP pixel data (46 of 47 bytes)"},
    {"offset_zero", [] { return with32(small_bmp(), 10, 0); }, "bad BMP pixel data offset 0"},
    {"offset_inside_masks",
     [] {
         // Offset 60 would have the pixels begin among the masks, which end at byte 66.
         return with32(small_bmp({40, 32, 3, bgr_masks}), 10, 60);
     },
     "bad BMP pixel data offset 60"},
    {"offset_past_the_end", [] { return with32(small_bmp(), 10, 103); },
     "truncated BMP file (pixels at byte 103 of 102)"},
    {"offset_largest", [] { return with32(small_bmp(), 10, 0xFFFFFFFF); },
     "truncated BMP file (pixels at byte 4294967295 of 102)"},
    {"palette_missing", [] { return with32(small_palette_bmp(4), 10, 54); }, "BMP palette missing"},
    {"index_outside_palette", [] { return small_palette_bmp(5); },
     "BMP colour index 5 outside its palette of 5 colours"},
    {"palette_shorter_than_said", [] { return with32(small_palette_bmp(3), 46, 200); },
     "BMP colour index 5 outside its palette of 3 colours"},
};

class BmpBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(BmpBroken, FailsSayingWhy) {
    const ReadResult r = read_exact(GetParam().file());
    EXPECT_EQ(r.error, GetParam().error);
    // A failed read must not hand back a partly filled image.
    EXPECT_TRUE(r.image.rgba.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BmpBroken, testing::ValuesIn(broken_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the name: the parameterized cases run under Files/BmpBroken, this one
// under BmpBroken.
TEST(BmpBroken, EveryTruncationFailsCleanly) {
    for (const BmpForm& form : {BmpForm{40, 24}, BmpForm{124, 32, 3, bgra_masks, true},
                                BmpForm{40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}}}) {
        const Bytes file = small_bmp(form);
        // The last row may lack its padding; any shorter file fails.
        const std::size_t last_padding = form.bits == 24 ? 1 : form.bits == 16 ? 2 : 0;
        for (std::size_t size = 0; size + last_padding < file.size(); ++size) {
            SCOPED_TRACE(size);
            const ReadResult r = read_exact(cut(file, size));
            EXPECT_NE(r.error, "");
            EXPECT_TRUE(r.image.rgba.empty());
        }
    }
    const Bytes palette_file = small_palette_bmp(8);
    // Rows of 5 index bytes are padded to 8, so the file may lose its last 3 bytes and still hold
    // every pixel. Of 110 bytes, 107 are enough and the loop stops at 106.
    for (std::size_t size = 0; size + 3 < palette_file.size(); ++size)
        EXPECT_NE(read_exact(cut(palette_file, size)).error, "") << size;
}

TEST(BmpLimits, TheCallersMemoryLimitHolds) {
    const Bytes file = small_bmp();
    // The limit counts the RGBA result, 5 * 3 * 4 = 60 bytes, and not the 48 bytes of pixels in
    // the file. It is inclusive: 59 refuses, 60 reads.
    EXPECT_EQ(read_exact(file, {65535, 59}).error,
              "image too large (5 x 3, more than the 59 bytes limit for pixels)");
    EXPECT_EQ(read_exact(file, {65535, 60}).error, "");
    EXPECT_EQ(read_exact(file, {4, 1 << 20}).error,
              "image too large (5 x 3, at most 4 pixels a side)");
}

}  // namespace
