#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/bytes.hpp"

// PNG files made with libpng, of any colour type, depth and interlacing, for the tests of the
// PNG reader and of the commands that take PNG input.
struct PngForm {
    int color_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, for palette images
    Bytes palette_alpha;                               // tRNS of a palette image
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
inline Bytes make_png(const PngForm& form, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint16_t>& samples) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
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
    key.gray = key.red = form.key[0];
    key.green = form.key[1];
    key.blue = form.key[2];
    if (!form.palette_alpha.empty() || form.with_key) {
        png_set_tRNS(png, info, form.palette_alpha.data(), int(form.palette_alpha.size()),
                     form.with_key ? &key : nullptr);
    }
    png_write_info(png, info);

    const int channels = png_channels(form.color_type);
    const std::size_t row_samples = std::size_t(width) * channels;
    const std::size_t row_bytes = (row_samples * form.bit_depth + 7) / 8;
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
    png_write_image(png, row_pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
