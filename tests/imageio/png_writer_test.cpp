// The PNG writer on its own: every kind of image it stores differently (RGB, RGBA, grey, grey
// and alpha, palette with and without tRNS), every filter choice and the sizes at which the
// fast levels' choice is tried or not, read back with libpng; and which way that choice goes
// on images where one way is clearly smaller.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "imageio/png_deflate.hpp"
#include "imageio/png_writer.hpp"
#include "support/bytes.hpp"

namespace {

struct Image {
    std::uint32_t width, height;
    bool alpha;
    Bytes rgba;
};

// Fills an image from a function of (x, y) giving RGBA as one word, red in the low byte.
template <typename F>
Image make_image(std::uint32_t width, std::uint32_t height, bool alpha, F pixel) {
    Image im{width, height, alpha, Bytes(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            std::uint8_t* p = &im.rgba[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16);
            p[3] = alpha ? std::uint8_t(v >> 24) : 0xFF;
        }
    return im;
}

std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (seed * 0xC2B2AE3Du);
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    return h;
}

// A smooth gradient of many colours: filtered rows deflate far smaller than the rows as they are.
std::uint32_t gradient(std::uint32_t x, std::uint32_t y) {
    return ((x * 3 + y) & 0xFF) | ((x + y * 2) & 0xFF) << 8 | ((x * 2 + y * 3) & 0xFF) << 16 |
           0xFFu << 24;
}

// Rows of noise drawn from four: each row is an earlier one again, which the rows as they are
// repeat exactly and no filter keeps.
std::uint32_t repeated_rows(std::uint32_t x, std::uint32_t y) {
    return noise(x, noise(0, y, 7) % 4, 8);
}

// A photograph's kind of image: smooth shades with a little noise in every byte, whose filtered
// rows are small numbers that seldom repeat.
std::uint32_t photo(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t n = noise(x, y, 12);
    return ((x / 3 + y / 5 + (n & 3)) & 0xFF) | ((x / 4 + 40 + (n >> 2 & 3)) & 0xFF) << 8 |
           ((y / 2 + 90 + (n >> 4 & 3)) & 0xFF) << 16 | 0xFFu << 24;
}

// libpng's reading as RGBA and the colour type of the file; empty when libpng refuses it.
Bytes read_back(const Bytes& png, Image& got, int& colour_type) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    got.width = image.width, got.height = image.height;
    colour_type = png[25];
    return out;
}

// Each row's filter byte, from the inflated IDAT chunks (`row_bytes` a row, the byte included).
Bytes filter_bytes(const Bytes& png, std::size_t row_bytes, std::uint32_t height) {
    Bytes idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), png.begin() + long(at + 8),
                        png.begin() + long(at + 8 + length));
        at += length + 12;
    }
    Bytes rows(row_bytes * height);
    uLongf size = uLongf(rows.size());
    if (uncompress(rows.data(), &size, idat.data(), uLong(idat.size())) != Z_OK) return {};
    Bytes filters;
    for (std::uint32_t y = 0; y < height; ++y)
        filters.push_back(rows[y * row_bytes]);
    return filters;
}

struct Deflaters {
    PngDeflater* fast = png_deflater_new(1);
    PngDeflater* standard = png_deflater_new(4);  // elgtool's default
    PngDeflater* small = png_deflater_new(12);
    ~Deflaters() {
        png_deflater_free(fast);
        png_deflater_free(standard);
        png_deflater_free(small);
    }
};

TEST(PngWriter, EveryKindAndFilterReadsBackAsTheSamePixels) {
    constexpr int rgb = 2, grey = 0, palette = 3, grey_alpha = 4, rgba = 6;
    const struct {
        const char* name;
        Image image;
        int colour_type;
        int bit_depth = 8;
    } cases[] = {
        {"RGB noise", make_image(61, 37, false, [](auto x, auto y) { return noise(x, y, 1); }),
         rgb},
        {"RGBA noise", make_image(61, 37, true, [](auto x, auto y) { return noise(x, y, 2); }),
         rgba},
        {"grey",
         make_image(50, 40, false, [](auto x, auto y) { return ((x * 5 + y) & 0xFF) * 0x10101u; }),
         grey},
        {"grey and alpha",
         make_image(50, 40, true,
                    [](auto x, auto y) { return (x * 5 & 0xFF) * 0x10101u | (y * 6 + x) << 24; }),
         grey_alpha},
        // Palette images of more than 16 KiB of rows in full colour, which take the palette
        // untried; a smaller one is deflated both ways and takes the smaller.
        {"few colours",
         make_image(120, 60, false, [](auto x, auto y) { return noise(x / 3, y / 2, 3) % 200; }),
         palette},
        {"few colours, some translucent",
         make_image(100, 60, true,
                    [](auto x, auto y) {
                        const std::uint32_t c = noise(x / 4, y / 4, 4) % 250;
                        return c * 0x10305u | (c < 60 ? c * 4 : 255u) << 24;
                    }),
         palette},
        {"small, few colours",
         make_image(40, 30, true, [](auto x, auto y) { return noise(x, y, 7) % 4 * 0x40302010u; }),
         palette, 2},
        // Indices of 1, 2 and 4 bits, in rows whose last byte is partly padding.
        {"two colours, 1 bit",
         make_image(203, 90, false,
                    [](auto x, auto y) { return noise(x / 2, y, 9) % 2 * 0xFF8040u; }),
         palette, 1},
        {"four colours, 2 bits",
         make_image(201, 90, true,
                    [](auto x, auto y) { return noise(x, y / 3, 10) % 4 * 0x55443322u; }),
         palette, 2},
        {"sixteen colours, 4 bits",
         make_image(199, 90, false,
                    [](auto x, auto y) { return noise(x, y, 11) % 16 * 0x0F0B07u; }),
         palette, 4},
        {"small, many greys",
         make_image(16, 16, true, [](auto x, auto y) { return noise(x, y, 6) % 250 * 0x1010101u; }),
         grey_alpha},
        {"one pixel", make_image(1, 1, true, [](auto, auto) { return 0x80402010u; }), rgba},
        {"one row", make_image(3000, 1, false, [](auto x, auto) { return x * 0x10203u; }), rgb},
        {"one column", make_image(1, 5000, true, [](auto, auto y) { return y * 0x1020305u; }),
         rgba},
        // More than 16 KiB of rows: the fast levels try both ways on a sample.
        {"three wide rows",
         make_image(9000, 3, false, [](auto x, auto y) { return noise(x, y, 5); }), rgb},
        {"gradient", make_image(300, 200, false, gradient), rgb},
        {"photograph", make_image(300, 200, false, photo), rgb},
        {"repeated rows", make_image(120, 300, true, repeated_rows), rgba},
        {"tall grey",
         make_image(40, 900, false, [](auto x, auto y) { return (x * y & 0xFF) * 0x10101u; }),
         grey},
    };
    const std::pair<PngFilter, const char*> filters[] = {{PngFilter::none, "none"},
                                                         {PngFilter::up, "up"},
                                                         {PngFilter::sampled, "sampled"},
                                                         {PngFilter::sampled_all, "sampled_all"},
                                                         {PngFilter::adaptive, "adaptive"}};
    Deflaters deflaters;
    PngScratch scratch;  // reused, as elgtool's threads reuse theirs
    for (const auto& c : cases) {
        for (const auto& [deflater, level] : {std::pair{deflaters.fast, "level 1"},
                                              {deflaters.standard, "level 4"},
                                              {deflaters.small, "level 12"}}) {
            for (const auto& [filter, filter_name] : filters) {
                SCOPED_TRACE(std::string(c.name) + ", " + filter_name + ", " + level);
                Bytes png;
                ASSERT_TRUE(write_png(c.image.rgba, c.image.width, c.image.height, c.image.alpha,
                                      filter, deflater, scratch, png));
                Image got{};
                int colour_type = -1;
                const Bytes pixels = read_back(png, got, colour_type);
                ASSERT_FALSE(pixels.empty()) << "libpng refuses it";
                EXPECT_EQ(got.width, c.image.width);
                EXPECT_EQ(got.height, c.image.height);
                EXPECT_EQ(colour_type, c.colour_type);
                EXPECT_EQ(png[24], c.bit_depth);
                EXPECT_TRUE(pixels == c.image.rgba) << "pixels differ";
            }
        }
    }
}

// The stream's first two bytes: 0x78 0x01 from the runs coder, the "fastest" kind, where the
// deflate library at level 4 says it took the default kind's time (0x78 0x5E).
bool coded_as_runs(const Bytes& png) {
    return png[8 + 12 + 13 + 8] == 0x78 && png[8 + 12 + 13 + 9] == 0x01;
}

TEST(PngWriter, TheFastLevelsFilterAndCodeTheWayTheSampleShowsSmallest) {
    const struct {
        const char* name;
        Image image;
        std::size_t row_bytes;
        bool filtered, runs;
    } cases[] = {
        {"gradient", make_image(300, 200, false, gradient), 300 * 3 + 1, true, false},
        {"photograph", make_image(300, 200, false, photo), 300 * 3 + 1, true, true},
        {"repeated rows", make_image(120, 300, true, repeated_rows), 120 * 4 + 1, false, false},
    };
    Deflaters deflaters;
    PngScratch scratch;
    for (const auto& c : cases) {
        for (const auto& [filter, deflater] : {std::pair{PngFilter::sampled, deflaters.fast},
                                               {PngFilter::sampled_all, deflaters.standard}}) {
            SCOPED_TRACE(std::string(c.name) +
                         (filter == PngFilter::sampled ? ", level 1" : ", level 4"));
            Bytes png;
            ASSERT_TRUE(write_png(c.image.rgba, c.image.width, c.image.height, c.image.alpha,
                                  filter, deflater, scratch, png));
            const Bytes filters = filter_bytes(png, c.row_bytes, c.image.height);
            ASSERT_EQ(filters.size(), c.image.height);
            // Level 4 tries one filter for every row too, which rows that repeat may take.
            if (filter == PngFilter::sampled) {
                EXPECT_EQ(filters != Bytes(filters.size(), 0), c.filtered);
            } else {
                EXPECT_EQ(coded_as_runs(png), c.runs);
            }
        }
    }
}

TEST(PngWriter, RefusesAnEmptyImage) {
    Deflaters deflaters;
    PngScratch scratch;
    Bytes png;
    EXPECT_FALSE(write_png({}, 0, 5, false, PngFilter::sampled, deflaters.fast, scratch, png));
    EXPECT_FALSE(write_png({}, 5, 0, true, PngFilter::sampled, deflaters.fast, scratch, png));
}

}  // namespace
