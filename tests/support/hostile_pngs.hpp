#pragma once

// Hostile PNG files, chunk by chunk, and what every PNG reader of the project makes of each:
// the same pixels, or a refusal in the same words. One table for the readers on libspng (Linux)
// and on stb_image (Windows), and, written out by make_png_cases --hostile, for the JavaScript
// module's fromPNG. Made with zlib alone, so that the Windows tests make the same bytes.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace hostile_png {

inline Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

inline Bytes chunk(const char* type, const Bytes& data) {
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    const auto crc = std::uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    return concat({be32(std::uint32_t(data.size())), typed, be32(crc)});
}

inline Bytes damaged(Bytes c) {
    c.back() ^= 0x01;  // the CRC
    return c;
}

inline Bytes signature() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// An 8-bit IHDR, not interlaced.
inline Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                  std::uint8_t depth = 8) {
    return chunk("IHDR", concat({be32(width), be32(height), {depth, color_type, 0, 0, 0}}));
}

// An IDAT of `raw` (filter bytes included), deflated.
inline Bytes idat(const Bytes& raw) {
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
    packed.resize(size);
    return chunk("IDAT", packed);
}

// The zlib stream of `raw`, whole.
inline Bytes deflated(const Bytes& raw, int level = 6) {
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), level);
    packed.resize(size);
    return packed;
}

inline Bytes first_bytes(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + long(n));
}

inline Bytes iend() {
    return chunk("IEND", {});
}

inline Bytes file(std::initializer_list<Bytes> chunks) {
    return concat({signature(), concat(chunks)});
}

struct Case {
    const char* name;
    Bytes file;
    std::string error;  // the refusal; empty for a file that is read
    std::uint32_t width = 0, height = 0;
    Bytes rgba;  // what is read
    bool has_alpha = false;
    std::string warning;  // what the reader says of a file it reads
};

// A palette of four colours, an image of 2 x 2 pixels of indices 0 to 3.
inline Bytes four_colours() {
    return chunk("PLTE", hex("FF0000 00FF00 0000FF FFFFFF"));
}
inline Bytes indices_0_to_3() {
    return idat(hex("00 0001 00 0203"));
}
inline Bytes rgb_2x1() {
    return idat(hex("00 102030 405060"));
}

inline Case refused(const char* name, Bytes file, std::string error) {
    return {name, std::move(file), std::move(error), 0, 0, {}, false, ""};
}
inline Case read(const char* name, Bytes file, std::uint32_t width, std::uint32_t height,
                 Bytes rgba, bool has_alpha = false, std::string warning = "") {
    return {name,   std::move(file), "",        width,
            height, std::move(rgba), has_alpha, std::move(warning)};
}

inline std::vector<Case> cases() {
    const Bytes palette_rgba = hex("FF00000A 00FF0014 0000FF1E FFFFFF28");
    const Bytes opaque_rgb = hex("102030FF 405060FF");
    std::vector<Case> out = {
        // tRNS with more entries than the palette: the first four are its alpha, as Pillow reads.
        read("palette_trns_longer_than_plte",
             file({ihdr(2, 2, 3), four_colours(), chunk("tRNS", hex("0A 14 1E 28 32 3C")),
                   indices_0_to_3(), iend()}),
             2, 2, palette_rgba, true),
        // tRNS before PLTE: it is kept, as Pillow keeps it.
        read("palette_trns_before_plte",
             file({ihdr(2, 2, 3), chunk("tRNS", hex("0A 14 1E 28")), four_colours(),
                   indices_0_to_3(), iend()}),
             2, 2, palette_rgba, true),
        // A colour key of 2 bytes in an RGB image cannot say a colour: passed over, as libpng
        // passes it over, and said.
        read("rgb_trns_too_short",
             file({ihdr(2, 1, 2), chunk("tRNS", hex("0010")), rgb_2x1(), iend()}), 2, 1, opaque_rgb,
             false, "tRNS chunk of 2 bytes passed over: the colour key of an RGB image has 6"),
        read("rgb_trns_key",
             file({ihdr(2, 1, 2), chunk("tRNS", hex("0040 0050 0060")), rgb_2x1(), iend()}), 2, 1,
             hex("102030FF 40506000"), true),
        read("grey_trns_of_one_byte",
             file({ihdr(2, 1, 0), chunk("tRNS", hex("00")), idat(hex("00 1020")), iend()}), 2, 1,
             hex("101010FF 202020FF"), false,
             "tRNS chunk of 1 byte passed over: the colour key of a grey image has 2"),
        // tRNS after the image data, or a second one: passed over, as libpng passes them over.
        read("trns_after_the_image_data",
             file({ihdr(2, 1, 2), rgb_2x1(), chunk("tRNS", hex("0040 0050 0060")), iend()}), 2, 1,
             opaque_rgb, false, "tRNS chunk after the image data passed over"),
        read("trns_twice",
             file({ihdr(2, 1, 2), chunk("tRNS", hex("0040 0050 0060")),
                   chunk("tRNS", hex("0010 0020 0030")), rgb_2x1(), iend()}),
             2, 1, hex("102030FF 40506000"), true, "second tRNS chunk passed over"),
        // A suggested palette after an RGB image's data says nothing of its pixels.
        read("suggested_palette_after_the_image_data",
             file({ihdr(2, 1, 2), rgb_2x1(), chunk("PLTE", hex("010203")), iend()}), 2, 1,
             opaque_rgb),
        refused("plte_after_the_image_data_too",
                file({ihdr(2, 2, 3), four_colours(), indices_0_to_3(), four_colours(), iend()}),
                "bad PNG file (duplicate PLTE chunk)"),
        refused("iend_crc", file({ihdr(2, 1, 2), rgb_2x1(), damaged(iend())}), "PNG CRC error"),
        // A colour key above the samples' bits: its low bits, as libpng and Pillow take them
        // (libspng took them for RGB and not for grey).
        read("grey_key_beyond_8_bits",
             file({ihdr(2, 1, 0), chunk("tRNS", hex("0130")), idat(hex("00 3031")), iend()}), 2, 1,
             hex("30303000 313131FF"), true, "tRNS colour key beyond 8-bit samples: its low bits taken"),
        read("rgb_key_beyond_8_bits",
             file({ihdr(2, 1, 2), chunk("tRNS", hex("0440 0050 0060")), rgb_2x1(), iend()}), 2, 1,
             hex("102030FF 40506000"), true, "tRNS colour key beyond 8-bit samples: its low bits taken"),
        read("grey_key_beyond_2_bits",
             file({ihdr(4, 1, 0, 2), chunk("tRNS", hex("0005")), idat(hex("00 1B")), iend()}), 4, 1,
             hex("000000FF 55555500 AAAAAAFF FFFFFFFF"), true,
             "tRNS colour key beyond 2-bit samples: its low bits taken"),
        // A palette in a grey image says nothing: passed over, as libpng passes it over; an
        // empty palette tRNS says nothing either, and the next one is the image's.
        read("plte_in_a_grey_image",
             file({ihdr(2, 1, 0), chunk("PLTE", hex("010203")), idat(hex("00 3031")), iend()}), 2, 1,
             hex("303030FF 313131FF")),
        read("empty_palette_trns_then_one",
             file({ihdr(2, 2, 3), four_colours(), chunk("tRNS", {}), chunk("tRNS", hex("0A 14 1E 28")),
                   indices_0_to_3(), iend()}),
             2, 2, palette_rgba, true),
        // zlib meets a bad block right after the rows, before it needs room past them.
        refused("idat_bad_block_right_after_the_rows",
                file({ihdr(1, 1, 0, 2), chunk("IDAT", hex("08996270000000420041")), iend()}),
                "bad PNG file (IDAT stream error)"),
        refused("unknown_critical_chunk",
                file({ihdr(2, 1, 2), chunk("QUUX", hex("00")), rgb_2x1(), iend()}),
                "bad PNG file (unknown critical chunk)"),
        refused("two_ihdr", file({ihdr(2, 1, 2), ihdr(2, 1, 2), rgb_2x1(), iend()}),
                "bad PNG file (invalid chunk position)"),
        refused(
            "plte_of_7_bytes_in_rgb",
            file({ihdr(2, 1, 2), chunk("PLTE", hex("01 02 03 04 05 06 07")), rgb_2x1(), iend()}),
            "bad PNG file (invalid chunk length)"),
        refused("text_of_20_mib",
                file({ihdr(2, 1, 2), chunk("tEXt", concat({{'k', 0}, Bytes(20 << 20, 'a')})),
                      rgb_2x1(), iend()}),
                "PNG metadata beyond the limit of 16 MiB a chunk"),
        // An index past the palette is opaque black, as libpng reads it.
        read("index_past_the_palette",
             file({ihdr(2, 2, 3), chunk("PLTE", hex("FF0000 00FF00")), indices_0_to_3(), iend()}),
             2, 2, hex("FF0000FF 00FF00FF 000000FF 000000FF")),
        // Image data that inflate to more than the rows need: the rows are read, the rest
        // passed over.
        read("idat_past_the_rows",
             file({ihdr(2, 1, 2), idat(concat({hex("00 102030 405060"), Bytes(100000, 0)})),
                   iend()}),
             2, 1, opaque_rgb),
        // Past the rows, the stream is not inflated: damage or a cut there is not seen, as
        // libspng and libpng do not see it.
        read("idat_damaged_past_the_rows", [] {
            Bytes raw = hex("00 102030 405060");
            for (std::uint32_t i = 0; i < 300000; ++i)
                raw.push_back(std::uint8_t(i * 2654435761u >> 13));
            Bytes packed = deflated(raw, 1);
            packed[packed.size() / 2] ^= 0x55;
            return file({ihdr(2, 1, 2), chunk("IDAT", packed), iend()});
        }(), 2, 1, opaque_rgb),
        read("idat_cut_before_its_checksum",
             file({ihdr(2, 1, 2),
                   chunk("IDAT", first_bytes(deflated(hex("00 102030 405060")),
                                             deflated(hex("00 102030 405060")).size() - 4)),
                   iend()}),
             2, 1, opaque_rgb),
        refused("idat_checksum", [] {
            Bytes packed = deflated(hex("00 102030 405060"));
            packed.back() ^= 0x01;
            return file({ihdr(2, 1, 2), chunk("IDAT", packed), iend()});
        }(), "bad PNG file (IDAT stream error)"),
        refused("idat_cut_in_the_rows",
                file({ihdr(2, 1, 2), chunk("IDAT", first_bytes(deflated(hex("00 102030 405060")), 5)),
                      iend()}),
                "bad PNG file (IDAT stream too short)"),
        refused("idat_short_of_the_rows", file({ihdr(2, 2, 2), rgb_2x1(), iend()}),
                "bad PNG file (IDAT stream too short)"),
        refused("idat_crc", file({ihdr(2, 1, 2), damaged(rgb_2x1()), iend()}), "PNG CRC error"),
        refused("plte_crc",
                file({ihdr(2, 2, 3), damaged(four_colours()), indices_0_to_3(), iend()}),
                "PNG CRC error"),
        // A damaged ancillary chunk is passed over.
        read("text_crc",
             file({ihdr(2, 1, 2), damaged(chunk("tEXt", hex("6B 00 61"))), rgb_2x1(), iend()}), 2,
             1, opaque_rgb),
        refused("duplicate_plte",
                file({ihdr(2, 2, 3), four_colours(), four_colours(), indices_0_to_3(), iend()}),
                "bad PNG file (duplicate PLTE chunk)"),
        // A tRNS in an image with an alpha channel says nothing: passed over, as libpng and Pillow
        // pass it over, and said.
        read("trns_in_rgba",
             file({ihdr(1, 1, 6), chunk("tRNS", hex("0010 0020 0030")), idat(hex("00 10203040")),
                   iend()}),
             1, 1, hex("10203040"), true,
             "tRNS chunk passed over: the image has an alpha channel of its own"),
        refused("palette_without_plte", file({ihdr(2, 2, 3), indices_0_to_3(), iend()}),
                "bad PNG file (missing PLTE for indexed image)"),
        refused("no_iend", file({ihdr(2, 1, 2), rgb_2x1()}), "truncated PNG file"),
        refused("no_idat", file({ihdr(2, 1, 2), iend()}), "bad PNG file (invalid chunk position)"),
        refused("ihdr_not_first",
                file({chunk("tEXt", hex("6B 00 61")), ihdr(2, 1, 2), rgb_2x1(), iend()}),
                "bad PNG file (missing IHDR chunk)"),
    };
    return out;
}

}  // namespace hostile_png
