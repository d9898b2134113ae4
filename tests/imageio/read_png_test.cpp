// The PNG reader: every colour type, depth and interlacing that libpng writes, tRNS, and broken
// and hostile files, each read from a buffer of its exact length.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "imageio/read_png.hpp"
#include "support/elg_files.hpp"
#include "support/hostile_pngs.hpp"
#include "support/make_png.hpp"

namespace {

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// The red values of up to 256 entries all differ, because 53 is odd and the products wrap modulo
// 256. A wrong index therefore shows in the colour.
Palette test_palette(std::size_t size) {
    Palette p;
    for (std::size_t i = 0; i < size; ++i)
        p.push_back({std::uint8_t(i * 53 + 1), std::uint8_t(200 - i * 3), std::uint8_t(i * 11)});
    return p;
}

struct PngCase {
    const char* name;
    PngForm form;
    // Thirteen pixels end a packed row in the middle of a byte at 1, 2 and 4 bits (13, 26 and 52
    // bits), so leftover bits are tested wherever a case gives no size.
    std::uint32_t width = 13, height = 7;
};

PngForm form(int color_type, int depth, bool interlaced = false) {
    PngForm f;
    f.color_type = color_type;
    f.bit_depth = depth;
    f.interlaced = interlaced;
    // The palette is filled to the most its depth can index: 2, 4, 16 or 256 entries.
    // `with_palette` replaces it where a case needs fewer.
    if (color_type == PNG_COLOR_TYPE_PALETTE) f.palette = test_palette(std::size_t{1} << depth);
    return f;
}
// The key is given in samples of the image's own depth, before any scaling to 8 bits. Grey images
// use only the first value.
PngForm with_key(PngForm f, std::uint16_t r, std::uint16_t g = 0, std::uint16_t b = 0) {
    f.with_key = true;
    f.key = {r, g, b};
    return f;
}
// The alpha list may be shorter than the palette; entries after its end count as opaque.
PngForm with_palette(PngForm f, std::size_t colours, Bytes alpha = {}) {
    f.palette = test_palette(colours);
    f.palette_alpha = std::move(alpha);
    return f;
}

constexpr int grey = PNG_COLOR_TYPE_GRAY;
constexpr int grey_alpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int palette = PNG_COLOR_TYPE_PALETTE;
constexpr int rgb = PNG_COLOR_TYPE_RGB;
constexpr int rgba = PNG_COLOR_TYPE_RGBA;

// The interlaced 1 x 1 and 3 x 2 images leave some of the seven Adam7 passes without pixels, which
// the reader has to step over. The keys must lie within the range of their depth, or
// `test_samples` would reduce them to another value.
const PngCase png_cases[] = {
    {"grey1", form(grey, 1)},
    {"grey2", form(grey, 2)},
    {"grey4", form(grey, 4)},
    {"grey8", form(grey, 8)},
    {"grey16", form(grey, 16)},
    {"grey1_key", with_key(form(grey, 1), 1)},
    {"grey4_key", with_key(form(grey, 4), 9)},
    {"grey8_key", with_key(form(grey, 8), 77)},
    {"grey16_key", with_key(form(grey, 16), 0x1234)},
    {"grey_alpha8", form(grey_alpha, 8)},
    {"grey_alpha16", form(grey_alpha, 16)},
    {"palette1", form(palette, 1)},
    {"palette2", form(palette, 2)},
    {"palette4", form(palette, 4)},
    {"palette8", form(palette, 8)},
    {"palette8_few_colours", with_palette(form(palette, 8), 5)},
    {"palette8_alpha", with_palette(form(palette, 8), 9, {0, 128, 255, 7})},
    {"palette4_alpha_every_entry", with_palette(form(palette, 4), 16, Bytes(16, 0x40))},
    {"rgb8", form(rgb, 8)},
    {"rgb16", form(rgb, 16)},
    {"rgb8_key", with_key(form(rgb, 8), 11, 0, 255)},
    {"rgb16_key", with_key(form(rgb, 16), 0x0101, 0xA0A0, 0xFFFF)},
    {"rgba8", form(rgba, 8)},
    {"rgba16", form(rgba, 16)},
    {"interlaced_grey1", form(grey, 1, true)},
    {"interlaced_palette2", form(palette, 2, true)},
    {"interlaced_grey_alpha16", form(grey_alpha, 16, true)},
    {"interlaced_rgb16_key", with_key(form(rgb, 16, true), 0x0101, 0xA0A0, 0xFFFF)},
    {"interlaced_rgba8", form(rgba, 8, true)},
    {"interlaced_rgba8_1x1", form(rgba, 8, true), 1, 1},
    {"interlaced_rgba8_3x2", form(rgba, 8, true), 3, 2},
    {"interlaced_rgba8_40x17", form(rgba, 8, true), 40, 17},
    {"rgba8_1x1", form(rgba, 8), 1, 1},
    {"rgba8_wide", form(rgba, 8), 300, 2},
};

// Samples spread over the whole range of the depth, with the keys above among them.
std::vector<std::uint16_t> test_samples(const PngCase& c) {
    const int channels = png_channels(c.form.color_type);
    // Palette indices stay below the number of colours, as an index past the end follows a rule of
    // its own, tested separately. The range is held in 32 bits because 16-bit samples need 65536.
    const std::uint32_t range = c.form.color_type == palette ? std::uint32_t(c.form.palette.size())
                                                             : std::uint32_t{1} << c.form.bit_depth;
    std::vector<std::uint16_t> samples;
    for (std::uint32_t i = 0; i < c.width * c.height; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            // Unsigned arithmetic wraps by definition, so the samples are the same on every
            // platform. In an 8-bit image without a key, pixel 0 begins with 0 and then 40503 >> 7
            // = 316, which gives 60.
            std::uint32_t v = (i * 2654435761u + std::uint32_t(ch) * 40503u) >> 7;
            // Pixels 0, 4, 8 and so on take the key, so each keyed image has at least one
            // transparent pixel. The key holds three values, so it suits grey and RGB forms but
            // not a fourth channel.
            if (c.form.with_key && i % 4 == 0) v = c.form.key[ch];  // some pixels are the key
            samples.push_back(std::uint16_t(v % range));
        }
    }
    return samples;
}

// An 8-bit value from a sample: 16 bits give the high byte, fewer than 8 are scaled up.
std::uint8_t to8(std::uint32_t v, int depth) {
    if (depth == 16) return std::uint8_t(v >> 8);
    // The division is exact, since 255 is a multiple of 1, 3, 15 and 255. A 4-bit 9 gives 9 * 17 =
    // 153, and an 8-bit value stays as it is.
    return std::uint8_t(v * 255 / ((1u << depth) - 1));
}

// Works out the pixels from the samples alone, without libpng, so the comparison does not rest on
// the library that the reader is tested with.
Bytes expected_rgba(const PngCase& c, const std::vector<std::uint16_t>& samples) {
    const PngForm& f = c.form;
    const int channels = png_channels(f.color_type);
    Bytes out;
    for (std::size_t i = 0; i < samples.size(); i += channels) {
        const std::uint16_t* s = &samples[i];
        switch (f.color_type) {
            case palette: {
                const auto& colour = f.palette[s[0]];
                const std::uint8_t a = s[0] < f.palette_alpha.size() ? f.palette_alpha[s[0]] : 255;
                out = concat({out, {colour[0], colour[1], colour[2], a}});
                break;
            }
            case grey:
            case grey_alpha: {
                const std::uint8_t g = to8(s[0], f.bit_depth);
                // The key is compared with the raw sample, not the 8-bit result. At 16 bits,
                // 0x1234 and 0x12FF both shrink to 0x12, yet only the first equals the key of the
                // `grey16_key` case.
                const std::uint8_t a = f.color_type == grey_alpha       ? to8(s[1], f.bit_depth)
                                       : f.with_key && s[0] == f.key[0] ? 0
                                                                        : 255;
                out = concat({out, {g, g, g, a}});
                break;
            }
            default: {
                // All three samples have to match; a pixel that shares only one or two with the
                // key stays opaque.
                const bool key =
                    f.with_key && s[0] == f.key[0] && s[1] == f.key[1] && s[2] == f.key[2];
                const std::uint8_t a = f.color_type == rgba ? to8(s[3], f.bit_depth)
                                       : key                ? 0
                                                            : 255;
                out = concat(
                    {out,
                     {to8(s[0], f.bit_depth), to8(s[1], f.bit_depth), to8(s[2], f.bit_depth), a}});
            }
        }
    }
    return out;
}

// Without limits of its own a test gets the defaults, which the messages in `broken_cases` show as
// 65535 pixels a side and 1024 MiB of pixels.
ReadResult read_exact(const Bytes& file, const ReadLimits& limits = {}) {
    const Bytes copy(file);  // exactly file.size() bytes on the heap, for AddressSanitizer
    return read_png(copy, limits);
}

class PngKinds : public testing::TestWithParam<PngCase> {};

TEST_P(PngKinds, ReadAsRgbaWithTheirTransparency) {
    const PngCase& c = GetParam();
    const std::vector<std::uint16_t> samples = test_samples(c);
    const ReadResult r = read_exact(make_png(c.form, c.width, c.height, samples));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.image.width, c.width);
    EXPECT_EQ(r.image.height, c.height);
    // The expected flag follows from the form alone: an alpha channel, a key or a palette with
    // alpha values sets it.
    EXPECT_EQ(r.image.has_alpha, c.form.color_type == grey_alpha || c.form.color_type == rgba ||
                                     c.form.with_key || !c.form.palette_alpha.empty());
    EXPECT_EQ(r.image.rgba, expected_rgba(c, samples));
}

INSTANTIATE_TEST_SUITE_P(Forms, PngKinds, testing::ValuesIn(png_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Chunks of a PNG file, for building broken ones.
Bytes be32(std::uint32_t v) {
    // PNG stores its integers with the high byte first, the reverse of BMP.
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// The length counts the data only, while the CRC covers the type and the data. An empty IEND thus
// takes 12 bytes: a zero length, the type and the CRC. `type` must have at least four characters.
Bytes png_chunk(const char* type, const Bytes& data) {
    Bytes typed = concat({Bytes(type, type + 4), data});
    const auto crc = std::uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    return concat({be32(std::uint32_t(data.size())), typed, be32(crc)});
}
const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The data begins after 8 bytes of signature, 4 of length and 4 of type; 13 bytes of data and 4 of
// CRC bring the end to 33.
constexpr std::size_t ihdr_data = 16, ihdr_end = 33;  // the header chunk comes first

Bytes sound_png(std::uint32_t width = 13, std::uint32_t height = 7, int type = rgba) {
    const PngCase c{"", form(type, 8), width, height};
    return make_png(c.form, width, height, test_samples(c));
}
// `at` is the offset of the chunk's length field. The 12 added bytes are the length, type and CRC,
// none of which the length counts. The first byte is widened before its shift, since a value of
// 0x80 or more moved up 24 places would not fit an int.
std::size_t chunk_end(const Bytes& png, std::size_t at) {
    return at + 12 +
           (std::size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
}
// Starts after the signature and returns the offset of the first match's length field, not of its
// type. A missing chunk aborts the program, so no test goes on with a wrong offset.
std::size_t find_chunk(const Bytes& png, const char* type) {
    for (std::size_t at = 8; at + 8 <= png.size(); at = chunk_end(png, at))
        if (std::equal(type, type + 4, png.begin() + at + 4)) return at;
    std::abort();
}
Bytes bytes_of(const Bytes& png, std::size_t from, std::size_t to) {
    return Bytes(png.begin() + from, png.begin() + to);
}
// The sound file with its header's width and height replaced, CRC made good.
Bytes with_size(std::uint32_t width, std::uint32_t height) {
    const Bytes png = sound_png();
    // Only the first 8 data bytes are replaced; depth, colour type and the three method bytes are
    // kept. The new CRC is needed because the reader would otherwise stop at a CRC error before it
    // looked at the size.
    const Bytes ihdr =
        concat({be32(width), be32(height), bytes_of(png, ihdr_data + 8, ihdr_end - 4)});
    return concat({signature, png_chunk("IHDR", ihdr), bytes_of(png, ihdr_end, png.size())});
}
Bytes flip(Bytes png, std::size_t at) {
    png[at] ^= 0x01;
    return png;
}
// `chunk` is inserted as it stands and need not be complete: the `chunk_length_huge` case passes
// only a length and a type.
Bytes insert_before(const Bytes& png, const char* type, const Bytes& chunk) {
    const std::size_t at = find_chunk(png, type);
    return concat({bytes_of(png, 0, at), chunk, bytes_of(png, at, png.size())});
}
Bytes without(const Bytes& png, const char* type) {
    const std::size_t at = find_chunk(png, type);
    return concat({bytes_of(png, 0, at), bytes_of(png, chunk_end(png, at), png.size())});
}
// An 8-bit grey or palette image whose image data is `raw` (filter bytes included) compressed,
// at zlib's `level`.
Bytes raw_png(std::uint32_t width, std::uint32_t rows, const Bytes& raw, int type = grey,
              int level = 6) {
    // compressBound gives the worst-case size, so the packed data always fits. `size` goes in as
    // the room available and comes out as the bytes used, to which the buffer is then cut.
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), level);
    packed.resize(size);
    // Six bytes make two entries of the same grey, so only indices 0 and 1 lie inside this
    // palette.
    const Bytes plte = type == palette ? png_chunk("PLTE", Bytes(6, 0x80)) : Bytes{};
    // Nothing checks `raw` against the header: a sound image needs rows * (width + 1) bytes. The
    // `rows_missing` case gives 10 where 4 x 3 needs 15.
    return concat(
        {signature,
         png_chunk("IHDR", concat({be32(width), be32(rows), {8, std::uint8_t(type), 0, 0, 0}})),
         plte, png_chunk("IDAT", packed), png_chunk("IEND", {})});
}

// The unnamed namespace keeps this type apart from the struct of the same name in the BMP tests.
struct BrokenCase {
    const char* name;
    std::function<Bytes()> file;
    std::string error;
};

// The CRC is checked before the contents: a flipped bit in the width reports a CRC error, not a
// bad size. Cases about the contents therefore build their chunks with `png_chunk`, which gives
// them a correct CRC. The flip just before IEND hits the last CRC byte of the image data.
const BrokenCase broken_cases[] = {
    {"empty", [] { return Bytes{}; }, "not a PNG file"},
    {"bmp", [] { return Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}; }, "not a PNG file"},
    {"signature_cut", [] { return bytes_of(signature, 0, 7); }, "not a PNG file"},
    {"signature_only", [] { return signature; }, "truncated PNG file"},
    {"header_crc", [] { return flip(sound_png(), ihdr_end - 1); }, "PNG CRC error"},
    {"header_byte", [] { return flip(sound_png(), ihdr_data + 2); }, "PNG CRC error"},
    {"last_data_crc", [] { return flip(sound_png(), find_chunk(sound_png(), "IEND") - 1); },
     "PNG CRC error"},
    {"width_past_the_format", [] { return with_size(65536, 7); },
     "image too large (65536 x 7, at most 65535 pixels a side)"},
    {"height_largest", [] { return with_size(13, 0x7FFFFFFF); },
     "image too large (13 x 2147483647, at most 65535 pixels a side)"},
    {"beyond_the_memory_limit", [] { return with_size(65535, 65535); },
     "image too large (65535 x 65535, more than the 1024 MiB limit for pixels)"},
    {"width_zero", [] { return with_size(0, 7); }, "bad PNG file (invalid image width)"},
    {"width_past_31_bits", [] { return with_size(0x80000000, 7); },
     "bad PNG file (invalid image width)"},
    {"no_image_data", [] { return without(sound_png(), "IDAT"); },
     "bad PNG file (invalid chunk position)"},
    {"palette_missing", [] { return without(sound_png(13, 7, palette), "PLTE"); },
     "bad PNG file (missing PLTE for indexed image)"},
    {"rows_missing", [] { return raw_png(4, 3, Bytes(10, 0)); },
     "bad PNG file (IDAT stream too short)"},
    {"bad_filter_type",
     [] {
         // PNG defines filter types 0 to 4, so 9 is invalid although the row has its full length.
         return raw_png(4, 1, {9, 1, 2, 3, 4});
     },
     "bad PNG file (invalid scanline filter)"},
    {"not_deflate",
     [] {
         const Bytes good = raw_png(4, 1, Bytes(5, 0));
         // The first two bytes are a valid zlib header; the next one opens a deflate block of the
         // reserved type, so it is the inflating that fails.
         const Bytes data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
         return concat(
             {bytes_of(good, 0, ihdr_end), png_chunk("IDAT", data), png_chunk("IEND", {})});
     },
     "bad PNG file (IDAT stream error)"},
    {"chunk_length_huge",
     [] {
         // The length is the largest PNG allows, so the rest of the file is taken as this chunk's
         // data and ends far too soon.
         return insert_before(sound_png(), "IDAT",
                              concat({be32(0x7FFFFFFF), {'t', 'E', 'X', 't'}}));
     },
     "truncated PNG file"},
};

class PngBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(PngBroken, FailsSayingWhy) {
    const ReadResult r = read_exact(GetParam().file());
    EXPECT_EQ(r.error, GetParam().error);
    EXPECT_TRUE(r.image.rgba.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, PngBroken, testing::ValuesIn(broken_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second file is interlaced with packed 2-bit indices, so the cuts also fall between and
// inside the passes.
TEST(PngBroken, EveryTruncationFailsCleanly) {
    for (const Bytes& file : {sound_png(), make_png(form(palette, 2, true), 9, 5,
                                                    test_samples({"", form(palette, 2), 9, 5}))}) {
        const std::size_t iend = find_chunk(file, "IEND");
        // Stops short of the IEND chunk: the longest file tried lacks just the last CRC byte of
        // the image data. What happens when only IEND is damaged is not settled here.
        for (std::size_t size = 0; size < iend; ++size) {
            SCOPED_TRACE(size);
            const ReadResult r = read_exact(Bytes(file.begin(), file.begin() + size));
            EXPECT_NE(r.error, "");
            EXPECT_TRUE(r.image.rgba.empty());
        }
    }
}

TEST(PngAncillary, ADamagedTextChunkIsPassedOver) {
    Bytes text = png_chunk("tEXt", {'a', 0, 'b'});
    // The last byte belongs to the CRC, so the text itself stays intact. The small first letter of
    // tEXt marks a chunk that decoders may ignore, unlike IHDR or IDAT, where the same damage
    // fails the read.
    text.back() ^= 1;
    const ReadResult r = read_exact(insert_before(sound_png(), "IDAT", text));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.image.rgba, read_exact(sound_png()).image.rgba);
}

// As libpng does, an index past the palette gives opaque black rather than failing.
TEST(PngPalette, AnIndexPastThePaletteIsOpaqueBlack) {
    // The first 0 is the row's filter byte; the indices are 0, 1, 2 and 1, and the palette of
    // `raw_png` ends at 1.
    const ReadResult r = read_exact(raw_png(4, 1, {0, 0, 1, 2, 1}, palette));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.image.rgba, hex("808080FF 808080FF 000000FF 808080FF"));
}

// Image data comes in chunks of any size; other chunks are refused above 16 MiB.
TEST(PngLimits, LargeChunks) {
    Bytes raw;
    const std::uint32_t side = 4200;  // over 16 MiB of image data in one chunk
    for (std::uint32_t y = 0; y < side; ++y) {
        // Each row begins with filter type 0, so the bytes after it are the grey values
        // themselves.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < side; ++x)
            raw.push_back(std::uint8_t(x * 7 + y));
    }
    // Level 0 stores without compressing, which keeps the single IDAT above 16 MiB: 4200 rows of
    // 4201 bytes are 17,644,200 against 16,777,216. A higher level could shrink it below the limit
    // and test nothing.
    const ReadResult big = read_exact(raw_png(side, side, raw, grey, 0));
    ASSERT_EQ(big.error, "");
    // Pixel side + 2 is x = 2 in row 1, whose value is 2 * 7 + 1 = 15.
    EXPECT_EQ(big.image.rgba[4 * (side + 2)], 15);

    // A keyword and its zero byte come before the text, as tEXt requires, and the text alone is
    // one byte over 16 MiB.
    const Bytes text = png_chunk("tEXt", concat({{'k', 0}, Bytes((16 << 20) + 1, 'a')}));
    const ReadResult r = read_exact(insert_before(sound_png(), "IDAT", text));
    EXPECT_EQ(r.error, "PNG metadata beyond the limit of 16 MiB a chunk");
    EXPECT_TRUE(r.image.rgba.empty());
}

TEST(PngLimits, TheCallersMemoryLimitHolds) {
    const Bytes file = sound_png(5, 3);
    // Five by three pixels take 60 bytes as RGBA, so 59 refuses and 60 reads.
    EXPECT_EQ(read_exact(file, {65535, 59}).error,
              "image too large (5 x 3, more than the 59 bytes limit for pixels)");
    EXPECT_EQ(read_exact(file, {65535, 60}).error, "");
    EXPECT_EQ(read_exact(file, {4, 1 << 20}).error,
              "image too large (5 x 3, at most 4 pixels a side)");
}

TEST(PngLimits, APixelLimitIsSaidInPixels) {
    const Bytes file = sound_png(5, 3);
    // The third limit counts pixels and is inclusive: 14 refuses the 15 pixels, 15 lets them
    // through. The byte limit of 1 MiB is far from reached, so it cannot be the cause.
    EXPECT_EQ(read_exact(file, {65535, 1 << 20, 14}).error,
              "image too large (5 x 3, more than 14 pixels; --max-pixels raises the limit)");
    EXPECT_EQ(read_exact(file, {65535, 1 << 20, 15}).error, "");
}

// Deflate makes at most 1032 bytes of one: a header whose image its data cannot hold fails
// before the image's buffer is allocated, and the most compressible image still reads.
TEST(PngLimits, DataTooShortForTheClaimedImageFailsFirst) {
    const std::uint32_t side = 2048;
    const Bytes flat = make_png({}, side, side, std::vector<std::uint16_t>(side * side * 4, 0));
    // Four GiB is well above the 256 MiB and nearly 512 MiB that the claimed images would need, so
    // the refusal cannot come from the memory limit.
    const ReadLimits roomy{65535, std::uint64_t{1} << 32};
    EXPECT_EQ(read_exact(flat, roomy).error, "");
    // Both heights stay within 65535 a side. The smaller one is 16 times the real height, far more
    // rows than the compressed data could yield.
    for (const std::uint32_t claimed : {side * 16, std::uint32_t{65535}}) {
        Bytes file = flat;
        for (int i = 0; i < 4; ++i)
            file[20 + i] = std::uint8_t(claimed >> (24 - 8 * i));  // the IHDR's height
        // The CRC covers 17 bytes from offset 12, the type and the 13 data bytes, and is stored
        // right after them at 29. It has to be computed after the height is changed, or the file
        // would fail on its CRC.
        const std::uint32_t crc = std::uint32_t(crc32(0, file.data() + 12, 17));
        for (int i = 0; i < 4; ++i)
            file[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
        const ReadResult r = read_exact(file, roomy);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The text between it and the pixel figures is left open.
        EXPECT_EQ(r.error.rfind("truncated PNG file (", 0), 0u) << r.error;
        EXPECT_NE(r.error.find("cannot hold 2048 x " + std::to_string(claimed) + " pixels)"),
                  std::string::npos)
            << r.error;
    }
}

// The table every PNG reader of the project shares (the JavaScript module's too): the same
// pixels with the same warning, or the same refusal.
TEST(PngHostile, EachFileGivesTheOutcomeEveryReaderGives) {
    for (const hostile_png::Case& c : hostile_png::cases()) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_exact(c.file);
        EXPECT_EQ(r.error, c.error);
        // The warning is compared for refused files as well, so a table entry must state what is
        // expected there too.
        EXPECT_EQ(r.warning, c.warning);
        if (!c.error.empty()) {
            EXPECT_TRUE(r.image.rgba.empty());
            continue;
        }
        EXPECT_EQ(r.image.width, c.width);
        EXPECT_EQ(r.image.height, c.height);
        EXPECT_EQ(to_hex(r.image.rgba), to_hex(c.rgba));
        EXPECT_EQ(r.image.has_alpha, c.has_alpha);
    }
}

}  // namespace
