#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "support/bytes.hpp"
#include "support/elg_files.hpp"

// BMP files built byte by byte, of any header, depth, compression and row order, for the tests
// of the readers and of the commands that take BMP input.
struct BmpForm {
    std::uint32_t header_size = 40;  // 12, 40, 52, 56, 108, 124, or any other to test refusals
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha: how 16 and 32 bits pack
    bool top_down = false;
    std::uint32_t colours_used = 0;
};

using PaletteEntry = std::array<std::uint8_t, 3>;  // red, green, blue

// The masks of a 32-bit BI_RGB file (its fourth byte is alpha here) and of rastify's output.
inline constexpr std::array<std::uint32_t, 4> bgra_masks = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                                            0xFF000000};

inline std::uint32_t pack_channel(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int bits = std::popcount(mask);
    const std::uint32_t field =
        bits >= 8 ? std::uint32_t(value) << (bits - 8) : value >> (8 - bits);
    return field << std::countr_zero(mask);
}

// A BMP of `width` x `height` pixels given top-down: 4 bytes (red, green, blue, alpha) each for
// 16 to 32 bits, one palette index each for 1 to 8 bits. 24 bits keep red, green and blue;
// 16 and 32 bits pack every channel by `form.masks`.
inline Bytes make_bmp(const BmpForm& form, std::uint32_t width, std::uint32_t height,
                      const Bytes& pixels, const std::vector<PaletteEntry>& palette = {}) {
    const bool core = form.header_size == 12;
    Bytes info = le32(form.header_size);
    if (core) {
        info = concat({info, le16(width), le16(height), le16(1), le16(form.bits)});
    } else {
        const std::uint32_t rows = form.top_down ? std::uint32_t(-std::int64_t(height)) : height;
        info =
            concat({info, le32(width), le32(rows), le16(1), le16(form.bits), le32(form.compression),
                    le32(0), le32(2835), le32(2835), le32(form.colours_used), le32(0)});
    }
    // Masks: inside the header from 52 bytes on, after a 40-byte one for bit fields.
    Bytes masks;
    for (std::uint32_t m : form.masks)
        masks = concat({masks, le32(m)});
    if (form.header_size >= 52) {
        info = concat(
            {info, Bytes(masks.begin(), masks.begin() + (form.header_size >= 56 ? 16 : 12))});
        if (form.header_size >= 108) info = concat({info, le32(0x73524742)});  // 'sRGB'
        info.resize(form.header_size, 0);
    } else if (form.header_size == 40 && (form.compression == 3 || form.compression == 6)) {
        info =
            concat({info, Bytes(masks.begin(), masks.begin() + (form.compression == 6 ? 16 : 12))});
    } else if (!core) {
        info.resize(form.header_size, 0);
    }
    for (const PaletteEntry& c : palette) {
        info = concat({info, Bytes{c[2], c[1], c[0]}});
        if (!core) info.push_back(0);
    }

    const std::uint64_t stride = (std::uint64_t(width) * form.bits + 31) / 32 * 4;
    Bytes data(stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = data.data() + stride * (form.top_down ? y : height - 1 - y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (form.bits <= 8) {
                const std::uint32_t per_byte = 8 / form.bits;
                const std::uint32_t shift = 8 - form.bits * (x % per_byte + 1);
                row[x / per_byte] |= std::uint8_t(pixels[i] << shift);
            } else if (form.bits == 24) {
                row[3 * x] = pixels[4 * i + 2];
                row[3 * x + 1] = pixels[4 * i + 1];
                row[3 * x + 2] = pixels[4 * i];
            } else {
                std::uint32_t packed = 0;
                for (int c = 0; c < 4; ++c)
                    packed |= pack_channel(pixels[4 * i + c], form.masks[c]);
                for (std::uint32_t b = 0; b < form.bits / 8; ++b)
                    row[x * (form.bits / 8) + b] = std::uint8_t(packed >> (8 * b));
            }
        }
    }
    const std::uint32_t offset = std::uint32_t(14 + info.size());
    return concat(
        {{'B', 'M'}, le32(std::uint32_t(offset + data.size())), le32(0), le32(offset), info, data});
}
