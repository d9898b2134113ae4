/*
 * Builds a whole PNG file in memory from a PngForm and a flat array of 16-bit samples. One of two
 * make_png() versions is compiled: one lets libpng write the chunks, the other lays them out
 * itself and uses zlib for compression and CRCs. Both step through the samples by png_channels()
 * and pack depths below 8 from the high bits down. The caller must supply width x height x
 * channels samples; a compression or libpng write error aborts the test program.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "support/bytes.hpp"

// libpng writes the tests' PNG files where it is; where it is not (Debian has no MinGW-w64 build
// of it), a plain writer on zlib does (no filters; the readers' tests check its pixels).
#if __has_include(<png.h>) && !defined(MAKE_PNG_WITH_ZLIB)
#include <png.h>
#else
// Set here too, so that the later #ifdef picks the zlib writer when png.h is merely absent.
#define MAKE_PNG_WITH_ZLIB 1
#include <zlib.h>
// The values that IHDR stores: 1 marks a palette, 2 colour and 4 alpha, so RGBA is 2 + 4 = 6.
#define PNG_COLOR_TYPE_GRAY 0
#define PNG_COLOR_TYPE_RGB 2
#define PNG_COLOR_TYPE_PALETTE 3
#define PNG_COLOR_TYPE_GRAY_ALPHA 4
#define PNG_COLOR_TYPE_RGBA 6
#endif

// PNG files of any colour type, depth and interlacing, for the tests of the
// PNG reader and of the commands that take PNG input.
struct PngForm {
    int color_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, for palette images
    // One alpha per palette entry, in palette order; it may be shorter than the palette, and the
    // entries left over are opaque.
    Bytes palette_alpha;                               // tRNS of a palette image
    // Use this or palette_alpha, not both: each becomes the tRNS chunk, and a PNG holds at most
    // one.
    bool with_key = false;                             // tRNS of a grey or RGB image
    std::array<std::uint16_t, 3> key{};                // grey in key[0]
};

inline int png_channels(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// A PNG of `width` x `height` pixels from `samples`: png_channels() values a pixel, top-down,
// each below 2^bit_depth (palette indices for palette images).
#ifdef MAKE_PNG_WITH_ZLIB
inline Bytes make_png(const PngForm& form, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint16_t>& samples) {
    // Adam7's passes: first column and row, and the steps between them.
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr int whole[1][4] = {{0, 0, 1, 1}};
    const int channels = png_channels(form.color_type);
    Bytes raw;
    // Without interlacing the image is a single pass from column 0, row 0 in steps of 1, so one
    // loop serves both tables.
    for (const auto& p :
         form.interlaced ? std::span<const int[4]>(passes) : std::span<const int[4]>(whole)) {
        for (std::uint32_t y = std::uint32_t(p[1]); y < height; y += std::uint32_t(p[3])) {
            // A pass without columns must not leave even a filter byte. At width 4 the second
            // pass, which starts at column 4, adds nothing.
            if (std::uint32_t(p[0]) >= width) break;
            Bytes row(1, 0);  // filter type 0
            // Counts bits within this row only, so each row starts on a fresh byte.
            std::size_t bit = 0;
            for (std::uint32_t x = std::uint32_t(p[0]); x < width; x += std::uint32_t(p[2])) {
                for (int c = 0; c < channels; ++c) {
                    const std::uint16_t v = samples[(std::size_t(y) * width + x) * channels + c];
                    if (form.bit_depth == 16) {
                        row.push_back(std::uint8_t(v >> 8));
                        row.push_back(std::uint8_t(v));
                        continue;
                    }
                    if (bit % 8 == 0) row.push_back(0);
                    // At depth 2 the third sample has bit = 4 and shifts by 8 - 2 - 4 = 2, so 3
                    // becomes 0x0C. A sample of 2^bit_depth or more would spill into its
                    // neighbours.
                    row.back() |= std::uint8_t(v << (8 - form.bit_depth - bit % 8));
                    bit += std::size_t(form.bit_depth);
                }
            }
            raw.insert(raw.end(), row.begin(), row.end());
        }
    }
    const auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
        const auto be32 = [&](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(std::uint8_t(v >> shift));
        };
        be32(std::uint32_t(data.size()));
        // The CRC covers the type and the data but not the length, so it starts from here.
        const std::size_t typed = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(std::uint32_t(crc32(0, out.data() + typed, uInt(out.size() - typed))));
    };
    const auto be16 = [](Bytes& to, std::uint16_t v) {
        to.push_back(std::uint8_t(v >> 8));
        to.push_back(std::uint8_t(v));
    };
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    // Two 16-bit halves, high one first, make the big-endian 32-bit number that IHDR needs.
    for (const std::uint32_t side : {width, height}) {
        be16(ihdr, std::uint16_t(side >> 16));
        be16(ihdr, std::uint16_t(side));
    }
    // The two zeros are the compression and filter methods; the last byte is 1 for Adam7.
    ihdr.insert(ihdr.end(), {std::uint8_t(form.bit_depth), std::uint8_t(form.color_type), 0, 0,
                             std::uint8_t(form.interlaced ? 1 : 0)});
    chunk(out, "IHDR", ihdr);
    // PNG wants this order: PLTE before tRNS, and both before IDAT.
    if (!form.palette.empty()) {
        Bytes plte;
        for (const auto& c : form.palette)
            plte.insert(plte.end(), c.begin(), c.end());
        chunk(out, "PLTE", plte);
    }
    if (!form.palette_alpha.empty()) chunk(out, "tRNS", form.palette_alpha);
    if (form.with_key) {
        Bytes key;
        // Key samples take 16 bits each whatever the bit depth: 2 bytes for grey, 6 for RGB.
        for (int c = 0; c < (form.color_type == PNG_COLOR_TYPE_GRAY ? 1 : 3); ++c)
            be16(key, form.key[std::size_t(c)]);
        chunk(out, "tRNS", key);
    }
    // compressBound() gives the worst case; compress2() then sets `size` to what it used, and the
    // rest is cut off.
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    if (compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6) != Z_OK) std::abort();
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}
#else
inline Bytes make_png(const PngForm& form, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint16_t>& samples) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was given, so libpng reports an error in the calls below by jumping back
    // here.
    if (setjmp(png_jmpbuf(png))) std::abort();
    // libpng hands `&out` back through png_get_io_ptr(), and each piece it writes is appended
    // there.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, form.bit_depth, form.color_type,
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (const auto& c : form.palette)
        plte.push_back({c[0], c[1], c[2]});
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
    png_color_16 key{};
    // Grey and red share key[0], so one struct serves both kinds of image.
    key.gray = key.red = form.key[0];
    key.green = form.key[1];
    key.blue = form.key[2];
    if (!form.palette_alpha.empty() || form.with_key) {
        png_set_tRNS(png, info, form.palette_alpha.data(), int(form.palette_alpha.size()),
                     form.with_key ? &key : nullptr);
    }
    // Writes the chunks that come before the pixels, so the palette and transparency must be set
    // by now.
    png_write_info(png, info);

    const int channels = png_channels(form.color_type);
    const std::size_t row_samples = std::size_t(width) * channels;
    // Rounded up to whole bytes: 5 samples of 2 bits are 10 bits, and (10 + 7) / 8 = 2 bytes.
    const std::size_t row_bytes = (row_samples * form.bit_depth + 7) / 8;
    // Owns the bytes that row_pointers refers to, so it must stay in place until the image is
    // written.
    std::vector<Bytes> rows(height, Bytes(row_bytes, 0));
    std::vector<png_bytep> row_pointers;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes& row = rows[y];
        for (std::size_t s = 0; s < row_samples; ++s) {
            const std::uint16_t v = samples[y * row_samples + s];
            if (form.bit_depth == 16) {
                row[2 * s] = std::uint8_t(v >> 8);
                row[2 * s + 1] = std::uint8_t(v);
            } else {
                const std::size_t bit = s * form.bit_depth;  // the leftmost sample is highest
                row[bit / 8] |= std::uint8_t(v << (8 - form.bit_depth - bit % 8));
            }
        }
        row_pointers.push_back(row.data());
    }
    // Takes complete rows even for Adam7: libpng picks out the pixels of each pass itself.
    png_write_image(png, row_pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
#endif
