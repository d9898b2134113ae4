/*
 * Decodes an uncompressed BMP held in memory into top-down RGBA rows of 4 bytes a pixel. read_bmp
 * first has read_layout check the headers and fill a BmpLayout, which the later steps take as
 * given. It then tests the image size against the limits and the pixel bytes against the file's
 * length, and only after that allocates the image and converts it row by row with read_row. The
 * helpers that check headers return an empty string for success and otherwise the error text.
 * Alpha is settled last, because a 32-bit file without masks shows only by its pixels whether its
 * fourth byte is used.
 */
#include "imageio/read_bmp.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t file_header_size = 14;
constexpr std::uint64_t masks_at = file_header_size + 40;  // after the info header's fields

// The sizes of the headers that follow the file header.
constexpr std::uint32_t core_header = 12;  // 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t info_header = 40;
constexpr std::uint32_t v2_header = 52;  // with the colour masks
constexpr std::uint32_t v3_header = 56;  // with the alpha mask too
constexpr std::uint32_t v4_header = 108;
constexpr std::uint32_t v5_header = 124;

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t bi_alphabitfields = 6;

// Little-endian and without a bounds check: the caller must know that at + 1 lies inside the file.
std::uint32_t get16(std::span<const std::uint8_t> f, std::uint64_t at) {
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8;
}

// The halves come back as 32-bit unsigned values, so the shift by 16 cannot run into a sign bit.
std::uint32_t get32(std::span<const std::uint8_t> f, std::uint64_t at) {
    return get16(f, at) | get16(f, at + 2) << 16;
}

// Gives eight digits whatever the value, so 0x7C00 is shown as 0x00007C00.
std::string hex32(std::uint32_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(v >> shift) & 0xF];
    return out;
}

// One colour mask of a 16- or 32-bit pixel: where its bits lie and how many there are.
struct Channel {
    // A mask of 0 means the channel is absent, and channel_value then gives 0 for it.
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Fills the channel even when it returns false, so the result has to be checked for masks that
// come from a file. A mask of 0 passes as an absent channel.
bool make_channel(std::uint32_t mask, Channel& c) {
    // countr_zero gives 32 for a mask of 0, and shifting a 32-bit value by 32 is undefined, hence
    // the separate case.
    c = {mask, mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
    // With the trailing zeros gone, one run of ones plus 1 shares no bit with itself: 0x03E0
    // becomes 0x1F, and 0x1F & 0x20 is 0. A mask with a gap such as 0x0500 becomes 5, and 5 & 6 is
    // 4, so it is refused. A full 32-bit mask wraps to 0 and passes.
    const std::uint32_t field = mask >> c.shift;
    return (field & (field + 1)) == 0;  // one run of set bits
}

// A field of any width to 8 bits: the top 8 of a wider one, a narrower one scaled to 0-255.
std::uint8_t channel_value(std::uint32_t pixel, const Channel& c) {
    if (c.bits == 0) return 0;
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.bits >= 8) return std::uint8_t(v >> (c.bits - 8));
    // Half the divisor is added so that the division rounds to nearest. For 5 bits the largest
    // value is 31: 31 gives 255, and 16 gives (4080 + 15) / 31 = 132.
    const std::uint32_t largest = (std::uint32_t{1} << c.bits) - 1;
    return std::uint8_t((v * 255 + largest / 2) / largest);
}

using Rgba = std::array<std::uint8_t, 4>;

// What the headers say, checked against the file.
struct BmpLayout {
    std::uint64_t width = 0, height = 0;
    bool top_down = false;
    std::uint32_t bits = 0, compression = 0;
    std::array<Channel, 4> channels{};  // red, green, blue, alpha for 16 and 32 bits
    bool alpha_mask = false;
    bool fourth_byte_alpha = false;  // 32-bit BI_RGB
    std::vector<Rgba> palette;
    // Both count bytes, the offset from the start of the file. The stride stays 0 until read_bmp
    // has passed the size check.
    std::uint64_t data_offset = 0, stride = 0;
};

// Reads the masks from byte 54 for each header size: right behind a 40-byte header, or among the
// fields of a longer one. Needs the bit depth and compression to be set already.
std::string read_masks(std::span<const std::uint8_t> f, std::uint32_t header_size, BmpLayout& bmp) {
    // Without a fourth mask, channel 3 keeps its zero mask and the image is read as opaque.
    const bool with_alpha = bmp.compression == bi_alphabitfields || header_size >= v3_header;
    const std::uint64_t end = masks_at + (with_alpha ? 16 : 12);
    if (f.size() < end) return "truncated BMP header";
    for (int i = 0; i < (with_alpha ? 4 : 3); ++i) {
        const std::uint32_t mask = get32(f, masks_at + 4 * std::uint64_t(i));
        // A 16-bit pixel is built from two bytes, so mask bits above them could never match
        // anything.
        if (bmp.bits == 16 && mask > 0xFFFF) {
            return "BMP colour mask " + hex32(mask) + " outside a 16-bit pixel";
        }
        if (!make_channel(mask, bmp.channels[i])) {
            return "BMP colour mask " + hex32(mask) + " is not one run of bits";
        }
    }
    bmp.alpha_mask = bmp.channels[3].mask != 0;
    return "";
}

// Runs for every BI_RGB depth, though read_row uses these masks for 16 and 32 bits only. The
// 16-bit layout is 5 bits a channel with no alpha, and its top bit is ignored.
void default_masks(BmpLayout& bmp) {
    if (bmp.bits == 16) {
        make_channel(0x7C00, bmp.channels[0]);
        make_channel(0x03E0, bmp.channels[1]);
        make_channel(0x001F, bmp.channels[2]);
    } else {
        make_channel(0xFF0000, bmp.channels[0]);
        make_channel(0x00FF00, bmp.channels[1]);
        make_channel(0x0000FF, bmp.channels[2]);
        make_channel(0xFF000000, bmp.channels[3]);
        // Only a provisional claim: read_bmp withdraws it if every fourth byte turns out to be 0.
        bmp.fourth_byte_alpha = bmp.bits == 32;
    }
}

// Needs data_offset already checked against the file size, since that is what keeps the entry
// reads in bounds.
std::string read_palette(std::span<const std::uint8_t> f, std::uint32_t header_size,
                         std::uint32_t colours_used, BmpLayout& bmp) {
    const std::uint64_t entry = header_size == core_header ? 3 : 4;
    const std::uint64_t at = file_header_size + header_size;
    // A palette ends where the pixels start, whatever the header claims.
    const std::uint64_t room = bmp.data_offset > at ? (bmp.data_offset - at) / entry : 0;
    const std::uint64_t most = std::uint64_t{1} << bmp.bits;
    // A count of 0 stands for the full palette of the bit depth, and a larger count than the depth
    // can index is cut to it. With 4 bits, a 40-byte header and pixels at byte 118, there is room
    // for (118 - 54) / 4 = 16 entries, all that are wanted.
    const std::uint64_t wanted = colours_used == 0 || colours_used > most ? most : colours_used;
    const std::uint64_t count = std::min(wanted, room);
    if (count == 0) return "BMP palette missing";
    // This may be fewer than the depth can index, so read_row checks each index against the
    // palette's size.
    bmp.palette.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = at + i * entry;  // below data_offset, within the file
        // Entries are stored blue, green, red. The fourth byte of the longer entries is ignored
        // and the colour made opaque.
        bmp.palette[i] = {f[e + 2], f[e + 1], f[e], 0xFF};
    }
    return "";
}

// The order matters: file size before each group of fields, bit depth and compression before the
// masks, and the pixel offset before the palette.
std::string read_layout(std::span<const std::uint8_t> f, BmpLayout& bmp) {
    if (f.size() < 2 || f[0] != 'B' || f[1] != 'M') return "not a BMP file";
    // The 4 extra bytes are the header's own size field, which has to be read before the full
    // header length can be checked.
    if (f.size() < file_header_size + 4) return "truncated BMP header";
    const std::uint32_t header_size = get32(f, file_header_size);
    switch (header_size) {
        case core_header:
        case info_header:
        case v2_header:
        case v3_header:
        case v4_header:
        case v5_header: break;
        default: return "unsupported BMP header size " + std::to_string(header_size);
    }
    if (f.size() < file_header_size + header_size) return "truncated BMP header";

    std::uint32_t colours_used = 0;
    // This header has no compression or colour count field, so both stay 0: BI_RGB with a full
    // palette.
    if (header_size == core_header) {
        bmp.width = get16(f, 18);
        bmp.height = get16(f, 20);
        bmp.bits = get16(f, 24);
    } else {
        const auto width = std::int32_t(get32(f, 18));
        const auto height = std::int32_t(get32(f, 22));
        if (width < 0) return "bad BMP width " + std::to_string(width);
        bmp.width = std::uint64_t(width);
        bmp.top_down = height < 0;
        // A negative height marks rows stored top first. It is widened before the sign is flipped,
        // because -2147483648 has no positive 32-bit counterpart.
        bmp.height = std::uint64_t(bmp.top_down ? -std::int64_t(height) : height);
        bmp.bits = get16(f, 28);
        bmp.compression = get32(f, 30);
        colours_used = get32(f, 46);
    }

    std::uint64_t headers_end = file_header_size + header_size;
    if (bmp.compression == bi_rgb) {
        switch (bmp.bits) {
            case 1:
            case 4:
            case 8:
            case 16:
            case 24:
            case 32: break;
            default: return "unsupported BMP bit depth " + std::to_string(bmp.bits);
        }
        default_masks(bmp);
    } else if (bmp.compression == bi_bitfields || bmp.compression == bi_alphabitfields) {
        if (bmp.bits != 16 && bmp.bits != 32) {
            return "unsupported BMP bit depth " + std::to_string(bmp.bits) + " with bit fields";
        }
        if (const std::string why = read_masks(f, header_size, bmp); !why.empty()) return why;
        if (header_size == info_header) {
            // Masks behind a 40-byte header move the earliest place for pixels from byte 54 to 66,
            // or to 70 with an alpha mask.
            headers_end = masks_at + (bmp.compression == bi_alphabitfields ? 16 : 12);
        }
    } else {
        return "unsupported BMP compression " + std::to_string(bmp.compression);
    }

    bmp.data_offset = get32(f, 10);
    if (bmp.data_offset < headers_end) {
        return "bad BMP pixel data offset " + std::to_string(bmp.data_offset);
    }
    // An offset equal to the file size passes here; the count of pixel bytes in read_bmp then
    // finds 0 present.
    if (bmp.data_offset > f.size()) {
        return "truncated BMP file (pixels at byte " + std::to_string(bmp.data_offset) + " of " +
               std::to_string(f.size()) + ")";
    }
    if (bmp.bits <= 8) {
        if (const std::string why = read_palette(f, header_size, colours_used, bmp); !why.empty())
            return why;
    }
    return "";
}

// Every colour mask is one whole byte, and so is the alpha mask where there is one.
bool whole_bytes(const BmpLayout& bmp) {
    const bool alpha = bmp.alpha_mask || bmp.fourth_byte_alpha;
    for (int c = 0; c < (alpha ? 4 : 3); ++c)
        if (bmp.channels[c].bits != 8 || bmp.channels[c].shift % 8 != 0) return false;
    return true;
}

// The pixels of one row of the file into `out` (width * 4 bytes); false at a colour index that
// the palette does not hold, with that index in `bad_index`.
bool read_row(const std::uint8_t* row, const BmpLayout& bmp, std::uint8_t* out,
              std::uint64_t& bad_index) {
    const std::uint64_t width = bmp.width;
    switch (bmp.bits) {
        case 1:
        case 4:
        case 8: {
            const std::uint32_t per_byte = 8 / bmp.bits;
            const std::uint32_t index_mask = (1u << bmp.bits) - 1;
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint32_t slot = std::uint32_t(x % per_byte);
                // For 4 bits, slot 0 shifts by 4 and slot 1 by 0; for 1 bit, the shifts run from 7
                // down to 0.
                const std::uint32_t shift = 8 - bmp.bits * (slot + 1);  // leftmost pixel first
                const std::uint32_t index = (row[x / per_byte] >> shift) & index_mask;
                if (index >= bmp.palette.size()) {
                    bad_index = index;
                    return false;
                }
                std::copy_n(bmp.palette[index].begin(), 4, out + 4 * x);
            }
            return true;
        }
        case 24:
            for (std::uint64_t x = 0; x < width; ++x) {
                // Each pixel is stored blue, green, red.
                const std::uint8_t* p = row + 3 * x;
                out[4 * x] = p[2];
                out[4 * x + 1] = p[1];
                out[4 * x + 2] = p[0];
                out[4 * x + 3] = 0xFF;
            }
            return true;
        default: {  // 16 and 32 bits, through the masks
            const std::uint64_t bytes = bmp.bits / 8;
            const bool alpha = bmp.alpha_mask || bmp.fourth_byte_alpha;
            if (bytes == 4 && whole_bytes(bmp)) {  // the usual files: one byte a channel
                // Pixels are little-endian, so a channel's shift divided by 8 is its byte's place:
                // red at mask 0xFF0000 has shift 16 and is p[2]. Without alpha, a is not used.
                const int r = bmp.channels[0].shift / 8, g = bmp.channels[1].shift / 8,
                          b = bmp.channels[2].shift / 8, a = bmp.channels[3].shift / 8;
                for (std::uint64_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = row + 4 * x;
                    out[4 * x] = p[r];
                    out[4 * x + 1] = p[g];
                    out[4 * x + 2] = p[b];
                    out[4 * x + 3] = alpha ? p[a] : 0xFF;
                }
                return true;
            }
            // The general path, for 16-bit pixels and for 32-bit masks of other widths, such as 10
            // bits a channel.
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + bytes * x;
                std::uint32_t pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
                if (bytes == 4) pixel |= std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
                for (int c = 0; c < 3; ++c)
                    out[4 * x + c] = channel_value(pixel, bmp.channels[c]);
                out[4 * x + 3] = alpha ? channel_value(pixel, bmp.channels[3]) : 0xFF;
            }
            return true;
        }
    }
}

}  // namespace

ReadResult read_bmp(std::span<const std::uint8_t> file, const ReadLimits& limits) {
    ReadResult result;
    BmpLayout bmp;
    if (std::string why = read_layout(file, bmp); !why.empty()) {
        result.error = std::move(why);
        return result;
    }
    // Comes before the allocation, so that sizes claimed by a small file are held to the limits
    // first.
    if (std::string why = check_image_size(bmp.width, bmp.height, limits); !why.empty()) {
        result.error = std::move(why);
        return result;
    }
    // Rows are padded to 4 bytes; the last row's padding may be missing.
    bmp.stride = (bmp.width * bmp.bits + 31) / 32 * 4;
    // The last row counts without its padding. At 24 bits and 3 x 2 pixels a row is 9 bytes padded
    // to 12, so 12 + 9 = 21 bytes are needed. The subtraction is unsigned and relies on a height
    // of at least 1.
    const std::uint64_t needed = bmp.stride * (bmp.height - 1) + (bmp.width * bmp.bits + 7) / 8;
    // Cannot wrap, since read_layout refuses an offset beyond the end of the file.
    const std::uint64_t present = file.size() - bmp.data_offset;
    if (present < needed) {
        result.error = "truncated BMP pixel data (" + std::to_string(present) + " of " +
                       std::to_string(needed) + " bytes)";
        return result;
    }

    Image& image = result.image;
    image.width = std::uint32_t(bmp.width);
    image.height = std::uint32_t(bmp.height);
    try {
        image.rgba.resize(bmp.width * bmp.height * 4);
    } catch (const std::bad_alloc&) {
        // Clears the width and height set above, so a failed result does not describe an image
        // without pixels.
        result = {};
        result.error = "not enough memory";
        return result;
    }
    for (std::uint64_t y = 0; y < bmp.height; ++y) {
        // Rows are normally stored bottom first: with a height of 4, output row 0 comes from file
        // row 3.
        const std::uint64_t file_row = bmp.top_down ? y : bmp.height - 1 - y;
        const std::uint8_t* row = file.data() + bmp.data_offset + file_row * bmp.stride;
        std::uint64_t bad_index = 0;
        if (!read_row(row, bmp, image.rgba.data() + y * bmp.width * 4, bad_index)) {
            // Drops the rows already converted, so a failure never hands back part of an image.
            result = {};
            result.error = "BMP colour index " + std::to_string(bad_index) +
                           " outside its palette of " + std::to_string(bmp.palette.size()) +
                           " colours";
            return result;
        }
    }

    image.has_alpha = bmp.alpha_mask;
    if (bmp.fourth_byte_alpha) {
        // One nonzero fourth byte is enough to take them all as alpha. If all are 0, the image
        // would be wholly invisible, so it is made opaque and returned with a warning instead of
        // an error.
        bool any = false;
        for (std::size_t i = 3; i < image.rgba.size() && !any; i += 4)
            any = image.rgba[i] != 0;
        image.has_alpha = any;
        if (!any) {
            for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                image.rgba[i] = 0xFF;
            result.warning = "every alpha byte of this 32-bit BMP is 0: read as opaque";
        }
    }
    return result;
}
