// The library's words and its one rule for telling an ELG file from others: the texts every front
// end shows, and which first bytes count as an ELG file, as an exact-length copy of each case.
#include <gtest/gtest.h>

#include <string>

#include "elg/elg.h"
#include "support/bytes.hpp"
#include "support/elg_files.hpp"

namespace {

// The bytes of a literal, zeros within it included.
template <std::size_t n>
Bytes text_bytes(const char (&text)[n]) {
    // The length comes from the array type and not from a search for a zero, so
    // "RIFF\x1A\0\0\0WEBPVP8L" gives all 16 bytes. The 1 taken off is the zero that the compiler
    // adds to a literal.
    return Bytes(text, text + n - 1);
}

// Asks for the text in two calls: the first, with no buffer, returns the length without the
// closing zero, and the second fills a string of that length.
std::string refusal(const Bytes& head) {
    const Bytes exact(head.begin(), head.end());
    std::string text(elg_refusal_text(exact.data(), exact.size(), nullptr, 0), '\0');
    // The capacity is one more than size() because the closing zero needs room; it lands on the
    // string's own terminator. For an empty text the capacity is 1 and the zero is all that is
    // written.
    elg_refusal_text(exact.data(), exact.size(), text.data(), text.size() + 1);
    return text;
}

TEST(ElgWords, PlausibleFileKindAndRefusalAgreeOnEachKindOfFirstBytes) {
    // Each case has one of three outcomes: kind "ELG" with an empty refusal, the name of another
    // format with a refusal that names it, or a null kind with a refusal that tells what is wrong
    // with the header.
    struct Case {
        const char* what;
        Bytes head;
        const char* kind;  // null: none
        const char* refusal;
    };
    const Bytes bmp_info = hex("42 4D 36 18 00 00 00 00 00 00 36 00 00 00 28 00 00 00");
    // Many of these collide with ELG because byte 3 of a short header is its depth. A space is
    // 0x20, which is 32, so "P6  " and "DDS " look like depth 32, and so does the AVIF box size 00
    // 00 00 20. The height 24 of the 5 x 24 WBMP is 0x18 in that same byte. The PCX has 01 in byte
    // 3 and 18 in byte 4, which reads as form 1 with depth 24. A check of the depth alone would
    // take such files for ELG, so the other formats must be told apart first.
    const Case cases[] = {
        {"short header", short_header(32, 4, 4), "ELG", ""},
        {"form 1", form1_header(24, 2, 3, 7, 8), "ELG", ""},
        {"form 2 with its chunk list cut", form2_header(32, 1, 1, 0, 0), "ELG", ""},
        {"no pixels", short_header(24, 0, 0), "ELG", ""},
        {"cut header", hex("45 4C 47 20 04 00"), nullptr, "truncated header"},
        {"nothing", {}, nullptr, "truncated header"},
        {"PNG", hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), "PNG",
         "not an ELG file: it starts like a PNG"},
        // Byte 3 of this BMP's size is 24, a short header's depth: still a BMP, whole or its
        // first 10 bytes.
        {"BMP", bmp_info, "BMP", "not an ELG file: it starts like a BMP"},
        {"BMP's first bytes", Bytes(bmp_info.begin(), bmp_info.begin() + 10), "BMP",
         "not an ELG file: it starts like a BMP"},
        {"GIF", hex("47 49 46 38 39 61 01 00 01 00 00 00 00 00 00 00"), "GIF",
         "not an ELG file: it starts like a GIF"},
        {"JPEG", hex("FF D8 FF E0 00 10 4A 46 49 46 00 01"), "JPEG",
         "not an ELG file: it starts like a JPEG"},
        {"WebP", text_bytes("RIFF\x1A\0\0\0WEBPVP8L"), "WebP",
         "not an ELG file: it starts like a WebP"},
        {"TIFF", hex("49 49 2A 00 08 00 00 00"), "TIFF", "not an ELG file: it starts like a TIFF"},
        {"QOI", text_bytes("qoif\0\0\0\x04\0\0\0\x04\x04\0"), "QOI",
         "not an ELG file: it starts like a QOI"},
        {"ICO", hex("00 00 01 00 01 00 10 10 00 00"), "ICO",
         "not an ELG file: it starts like an ICO"},
        {"PPM", text_bytes("P6\n4 4\n255\n"), "PPM", "not an ELG file: it starts like a PPM"},
        // Other formats whose first bytes also read as an ELG header: each is its own format.
        {"PPM, two spaces after its magic", text_bytes("P6  4 4\n255\n"), "PPM",
         "not an ELG file: it starts like a PPM"},
        {"PGM, a tab and a space", text_bytes("P5\t 4 4 255\n"), "PGM",
         "not an ELG file: it starts like a PGM"},
        {"PBM, a new line and a space", text_bytes("P4\n 9 3\n"), "PBM",
         "not an ELG file: it starts like a PBM"},
        {"WBMP 5 x 24", concat({hex("00 00 05 18"), Bytes(24, 0x55)}), "WBMP",
         "not an ELG file: it starts like a WBMP"},
        {"WBMP 200 x 32", concat({hex("00 00 81 48 20"), Bytes(16, 0xF0)}), "WBMP",
         "not an ELG file: it starts like a WBMP"},
        {"colour-mapped TGA, map from index 24",
         hex("00 01 01 18 00 08 00 18 00 00 00 00 04 00 02 00 08 20 18 19 1A 1B"), "TGA",
         "not an ELG file: it starts like a TGA"},
        {"true-colour TGA, an unread map index of 32",
         hex("00 00 02 20 00 00 00 00 00 00 00 00 03 00 02 00 18 20 FF 00 00"), "TGA",
         "not an ELG file: it starts like a TGA"},
        {"TGA cut before its pixel depth", hex("07 01 01 18 00 08 00 18 00 00 00 00 04 00"), "TGA",
         "not an ELG file: it starts like a TGA"},
        {"DDS", concat({text_bytes("DDS "), hex("7C 00 00 00 07 10 08 00")}), "DDS",
         "not an ELG file: it starts like a DDS"},
        {"AVIF, a first box of 32 bytes", concat({hex("00 00 00 20"), text_bytes("ftypavif")}),
         "AVIF", "not an ELG file: it starts like an AVIF"},
        {"HEIF, a first box of 24 bytes", concat({hex("00 00 00 18"), text_bytes("ftypheic")}),
         "HEIF", "not an ELG file: it starts like a HEIF"},
        {"PCX of 1 bit a pixel", hex("0A 05 01 01 18 00 00 00 0F 00 07 00 48 00"), "PCX",
         "not an ELG file: it starts like a PCX"},
        {"SGI of 2 bytes a sample", hex("01 DA 00 02 00 03 00 04 00 04 00 03"), "SGI",
         "not an ELG file: it starts like an SGI"},
        // ELG files whose free bytes come near those formats stay ELG.
        {"free bytes all zero, short", concat({hex("00 00 00 18"), hex("04 00 04 00")}), "ELG", ""},
        {"free bytes all zero, form 1", hex("00 00 00 01 18 00 00 00 00 02 00 02 00"), "ELG", ""},
        {"free bytes P6 and a letter", concat({text_bytes("P6x "), hex("04 00 04 00")}), "ELG", ""},
        {"free bytes P6, a line end, depth 32, a binary width",
         concat({text_bytes("P6\n "), hex("02 00 02 00")}), "ELG", ""},
        {"a PPM whose magic is followed by a comment", text_bytes("P6 # made here\n4 4\n255\n"),
         "PPM", "not an ELG file: it starts like a PPM"},
        {"free bytes 00 01 01, form 1: no TGA has a map entry of 0 bits",
         hex("00 01 01 01 20 00 00 00 09 02 00 02 00 00 00 00 00 00"), "ELG", ""},
        {"long header of depth 16", hex("45 4C 47 01 10 00 00 00 00 01 00 01 00"), nullptr,
         "unsupported depth 16"},
    };
    for (const Case& c : cases) {
        const Bytes exact(c.head.begin(), c.head.end());
        const char* kind = elg_file_kind(exact.data(), exact.size());
        // A null kind becomes "none" before the comparison, since a std::string must not be built
        // from a null pointer. Comparing strings also avoids comparing the addresses of two
        // literals.
        EXPECT_EQ(kind == nullptr ? "none" : std::string(kind),
                  c.kind == nullptr ? "none" : std::string(c.kind))
            << c.what;
        // The two functions must agree: a file is plausible exactly when there is no reason to
        // refuse it. Only the first bytes decide, so a form 2 file whose chunk list is cut still
        // passes.
        EXPECT_EQ(elg_plausible(exact.data(), exact.size()) != 0, std::string(c.refusal).empty())
            << c.what;
        EXPECT_EQ(refusal(c.head), c.refusal) << c.what;
    }
    // A null pointer with a size that is not zero must give 0 instead of being read.
    EXPECT_EQ(elg_plausible(nullptr, 16), 0);
}

TEST(ElgWords, PlaneEndTextIsCutAsSnprintfCutsIt) {
    // The fields are the stop, the pixels written and the bytes read. The second report therefore
    // reads as byte 12 after 3 pixels, while the total of 16 is passed to the function separately.
    const elg_plane_report full{ELG_STOP_FULL, 16, 40};
    const elg_plane_report short_stream{ELG_STOP_END_OF_DATA, 3, 12};
    char text[64];
    EXPECT_EQ(elg_plane_end_text(&full, 16, text, sizeof text), 6u);
    EXPECT_STREQ(text, "filled");
    const std::string whole = "ran out at byte 12 after 3 of 16 pixels";
    // The return value is the length of the whole text, 39 here, without its closing zero. It does
    // not depend on the room given, so a caller can compare it with the capacity to see whether
    // the text was cut.
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, text, sizeof text), whole.size());
    EXPECT_EQ(text, whole);
    // Eight bytes hold seven characters and the closing zero, so "ran out" is what remains while
    // 39 is still returned.
    char cut[8];
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, cut, sizeof cut), whole.size());
    EXPECT_EQ(std::string(cut), whole.substr(0, 7));
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, nullptr, 0), whole.size());
    // With no report there is nothing to say, and the length is 0. The buffer is not looked at
    // afterwards.
    EXPECT_EQ(elg_plane_end_text(nullptr, 16, text, sizeof text), 0u);
}

TEST(ElgWords, EachEndingHasItsTextItsNameAndWhetherItIsAFault) {
    struct Case {
        elg_stop stop;
        const char* text;
        const char* name;
        bool fault;
    };
    // Text and name differ for one ending, "ran out" against "ran_out". Filling the plane and
    // meeting a terminator are both regular ends. The value 9 stands for a stop that the library
    // does not know: it must get a text and a name, not a null pointer, and it is not counted as a
    // fault.
    const Case cases[] = {
        {ELG_STOP_FULL, "filled", "filled", false},
        {ELG_STOP_TERMINATOR, "terminator", "terminator", false},
        {ELG_STOP_END_OF_DATA, "ran out", "ran_out", true},
        {ELG_STOP_DAMAGED, "damaged", "damaged", true},
        {static_cast<elg_stop>(9), "unknown", "unknown", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(elg_stop_text(c.stop), c.text);
        EXPECT_STREQ(elg_stop_name(c.stop), c.name);
        EXPECT_EQ(elg_stop_is_fault(c.stop) != 0, c.fault) << c.text;
    }
}

TEST(ElgWords, ChunkListTextNamesACutOrBadListAndNothingElse) {
    struct Case {
        const char* what;
        Bytes file;
        const char* text;
    };
    const Bytes head = form2_header(32, 1, 1);
    // The header takes 13 bytes and the first chunk 1 + 4 + 2, so the cut list ends at byte 20.
    // When a body runs past the end, the text names the size of the file, 13 + 6 = 19, and not the
    // 23 that the length asks for. An empty text does not prove a good list: a form without a list
    // and a file that is not ELG give it too.
    const Case cases[] = {
        {"a list that ends", concat({head, chunk(7, hex("AA BB")), hex("00 10 20 30")}), ""},
        {"cut where an id is expected", concat({head, chunk(7, hex("AA BB"))}),
         "chunk list is cut: the file ends at byte 20, before the byte 0 that ends the list"},
        {"a body that runs past the end", concat({head, hex("07 09 00 00 00 AA")}),
         "chunk list is cut: the file ends at byte 19, before the byte 0 that ends the list"},
        {"a length below 4", concat({head, hex("07 02 00 00 00 00")}),
         "chunk list is bad: the chunk at byte 13 has a length of 2, less than its own 4 bytes"},
        {"form 1 has no list", form1_header(24, 1, 1), ""},
        {"not an ELG file", hex("89 50 4E 47 0D 0A 1A 0A"), ""},
    };
    for (const Case& c : cases) {
        const Bytes exact(c.file.begin(), c.file.end());
        // Measured first and then filled, as in refusal() above: size() + 1 leaves room for the
        // closing zero.
        std::string text(elg_chunk_list_text(exact.data(), exact.size(), nullptr, 0), '\0');
        elg_chunk_list_text(exact.data(), exact.size(), text.data(), text.size() + 1);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

}  // namespace
