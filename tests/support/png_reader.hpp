/*
 * Turns a PNG held in memory into RGBA bytes in two passes. The first walks the chunks, taking the
 * size and format from IHDR and gathering the palette, transparency and compressed data until
 * IEND. The second inflates that data in one call, undoes each row's filter from the row rebuilt
 * before it, and widens each pixel to four bytes. An empty result means refusal, whatever the
 * cause.
 */
#pragma once

// A PNG reader for the builds that have zlib but no libpng (Windows): 8-bit grey, grey and
// alpha, RGB and RGBA, and palette images of 1, 2, 4 or 8 bits, without interlace: what elgtool
// writes, as RGBA (alpha 0xFF without one).
// It checks every chunk's CRC and refuses anything else; the Linux tests read the same
// writer's files with libpng.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/bytes.hpp"

// Big-endian, as PNG stores its integers: bytes 0, 0, 1, 2 give 258.
inline std::uint32_t png_get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Picks the neighbour closest to a + b - c, ties going to a, then b. With a = 10, b = 20, c = 12
// the estimate is 18, the distances are 8, 2 and 6, and b is returned.
inline int png_paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of `png` as RGBA rows; empty when the file is not one this reader knows.
inline Bytes read_png_with_zlib(const Bytes& png, std::uint32_t& width, std::uint32_t& height,
                                bool& has_alpha) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return {};
    Bytes idat, palette, trns;
    int colour_type = -1, depth = 0;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        // Length, type and CRC take 12 bytes even in an empty chunk. A file that stops before IEND
        // is refused here.
        if (png.size() - at < 12) return {};
        const std::size_t length = png_get32(&png[at]);
        // Subtracting keeps a huge length from overflowing a sum, and passing this check means
        // `at` never goes beyond the end.
        if (png.size() - at - 12 < length) return {};
        const std::uint8_t* type = &png[at + 4];
        const std::uint8_t* data = type + 4;
        // The CRC covers the type and the data but not the length, hence length + 4 bytes from
        // `type`.
        if (crc32(crc32(0, nullptr, 0), type, uInt(length + 4)) != png_get32(data + length))
            return {};
        const std::string name(type, type + 4);
        if (name == "IHDR") {
            if (length != 13 || data[10] != 0 || data[11] != 0 || data[12] != 0) return {};
            // The caller's width and height are already written here, even if the image is refused
            // later.
            width = png_get32(data);
            height = png_get32(data + 4);
            depth = data[8];
            colour_type = data[9];
            const bool indexed_depth = depth == 1 || depth == 2 || depth == 4;
            if (depth != 8 && !(colour_type == 3 && indexed_depth)) return {};
        } else if (name == "PLTE") {
            palette.assign(data, data + length);
        } else if (name == "tRNS") {
            trns.assign(data, data + length);
        } else if (name == "IDAT") {
            // Consecutive IDAT chunks are pieces of one zlib stream, so they are joined before
            // inflating.
            idat.insert(idat.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            return {};  // a critical chunk this reader does not know
        }
        at += 12 + length;
    }
    // The type is still -1 when no IHDR came, which ends as 0 channels and a refusal.
    const std::size_t channels = colour_type == 6                       ? 4
                                 : colour_type == 2                     ? 3
                                 : colour_type == 4                     ? 2
                                 : colour_type == 0 || colour_type == 3 ? 1
                                                                        : 0;
    if (channels == 0 || width == 0 || height == 0) return {};
    const std::size_t bpp = channels;  // the bytes a filter looks back: at least one
    // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, so 2 bytes.
    const std::size_t row = (std::size_t{width} * channels * std::size_t(depth) + 7) / 8;
    // One more byte a row, for the filter type in front of it.
    Bytes raw((row + 1) * height);
    uLongf raw_size = uLongf(raw.size());
    // Data that inflates to more or less than the expected size is refused.
    if (uncompress(raw.data(), &raw_size, idat.data(), uLong(idat.size())) != Z_OK ||
        raw_size != raw.size()) {
        return {};
    }
    // The row above the first counts as zeros.
    Bytes prev(row, 0), cur(row);
    Bytes out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (row + 1)];
        const std::uint8_t* in = &raw[y * (row + 1) + 1];
        for (std::size_t i = 0; i < row; ++i) {
            // Left, above and above left, all from rebuilt bytes; those off the left edge are 0.
            const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i],
                      c = i >= bpp ? prev[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: predicted = png_paeth(a, b, c); break;
                default: return {};
            }
            // The sum wraps modulo 256: 250 + 10 gives 4.
            cur[i] = std::uint8_t(in[i] + predicted);
        }
        for (std::size_t x = 0; x < width; ++x) {
            if (colour_type == 3) {
                const std::size_t bit = x * std::size_t(depth);
                // The leftmost pixel sits in the high bits: at depth 2, pixel 1 of byte 0x1B is
                // shifted right by 4 and masked with 3, giving index 1.
                const std::size_t index =
                    std::size_t(cur[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
                if (3 * index + 2 >= palette.size()) return {};
                out.insert(out.end(), &palette[3 * index], &palette[3 * index + 3]);
                // tRNS may be shorter than the palette; the entries beyond it are opaque.
                out.push_back(index < trns.size() ? trns[index] : 0xFF);
            } else if (channels <= 2) {
                out.insert(out.end(), 3, cur[x * channels]);
                out.push_back(channels == 2 ? cur[x * channels + 1] : 0xFF);
            } else {
                out.insert(out.end(), &cur[x * channels], &cur[x * channels + 3]);
                out.push_back(channels == 4 ? cur[x * channels + 3] : 0xFF);
            }
        }
        // The rebuilt row becomes the one above; the old buffer is wholly overwritten next time.
        std::swap(prev, cur);
    }
    has_alpha = colour_type == 6 || colour_type == 4 || !trns.empty();
    return out;
}
