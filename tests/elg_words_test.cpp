// The library's words and its one rule for telling an ELG file from others: the texts every front
// end shows, and which first bytes count as an ELG file, as an exact-length copy of each case.
#include <gtest/gtest.h>

#include <string>

#include "elg/elg.h"
#include "support/bytes.hpp"
#include "support/elg_files.hpp"

namespace {

// Calls the function twice: with no buffer to learn the length, then with one of that size. The
// length leaves out the terminator, so "unsupported depth 16" gives 20 and the second call is told
// 21, the string's own terminator being the last byte.
std::string refusal(const Bytes& head) {
    const Bytes exact(head.begin(), head.end());
    std::string text(elg_refusal_text(exact.data(), exact.size(), nullptr, 0), '\0');
    elg_refusal_text(exact.data(), exact.size(), text.data(), text.size() + 1);
    return text;
}

// A file is plausible exactly when its refusal text is empty. The kind is a separate answer: PNG
// and BMP are named though refused, while a GIF has no kind and is refused by its byte 3, 0x38, as
// type 56. Depth 16 in a long header is refused here even though read_elg_header reads it.
TEST(ElgWords, PlausibleFileKindAndRefusalAgreeOnEachKindOfFirstBytes) {
    struct Case {
        const char* what;
        Bytes head;
        const char* kind;  // null: none
        const char* refusal;
    };
    const Bytes bmp_info = hex("42 4D 36 18 00 00 00 00 00 00 36 00 00 00 28 00 00 00");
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
        {"GIF", hex("47 49 46 38 39 61 01 00 01 00 00 00 00 00 00 00"), nullptr,
         "unsupported type/depth 56"},
        {"long header of depth 16", hex("45 4C 47 01 10 00 00 00 00 01 00 01 00"), nullptr,
         "unsupported depth 16"},
    };
    for (const Case& c : cases) {
        // A copy of just these bytes lets a memory checker notice a read past the end of a short
        // head.
        const Bytes exact(c.head.begin(), c.head.end());
        const char* kind = elg_file_kind(exact.data(), exact.size());
        // A null kind is turned into "none" first, because a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(kind == nullptr ? "none" : std::string(kind),
                  c.kind == nullptr ? "none" : std::string(c.kind))
            << c.what;
        EXPECT_EQ(elg_plausible(exact.data(), exact.size()) != 0, std::string(c.refusal).empty())
            << c.what;
        EXPECT_EQ(refusal(c.head), c.refusal) << c.what;
    }
    // A null pointer is answered with 0 even when the size claims 16 bytes.
    EXPECT_EQ(elg_plausible(nullptr, 16), 0);
}

TEST(ElgWords, PlaneEndTextIsCutAsSnprintfCutsIt) {
    const elg_plane_report full{ELG_STOP_FULL, 16, 40};
    // After the ending come the pixels written and the bytes used: 3 and 12 here, while the 16 in
    // the text is the pixel count passed to the call.
    const elg_plane_report short_stream{ELG_STOP_END_OF_DATA, 3, 12};
    char text[64];
    EXPECT_EQ(elg_plane_end_text(&full, 16, text, sizeof text), 6u);
    EXPECT_STREQ(text, "filled");
    const std::string whole = "ran out at byte 12 after 3 of 16 pixels";
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, text, sizeof text), whole.size());
    EXPECT_EQ(text, whole);
    char cut[8];
    // Eight bytes hold the seven characters "ran out" and the terminator. The return value is
    // still the full 39, so a caller can tell that the text was cut.
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, cut, sizeof cut), whole.size());
    EXPECT_EQ(std::string(cut), whole.substr(0, 7));
    EXPECT_EQ(elg_plane_end_text(&short_stream, 16, nullptr, 0), whole.size());
    // No report gives length 0 rather than a text.
    EXPECT_EQ(elg_plane_end_text(nullptr, 16, text, sizeof text), 0u);
}

TEST(ElgWords, EachEndingHasItsTextItsNameAndWhetherItIsAFault) {
    struct Case {
        elg_stop stop;
        const char* text;
        const char* name;
        bool fault;
    };
    // Text and name differ only for "ran out", whose name has an underscore in place of the space.
    // A terminator is a normal ending, and a value outside the named ones gets "unknown" and is
    // not a fault.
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
    // The header takes 13 bytes and chunk(7, AA BB) another 1 + 4 + 2, hence the end at byte 20.
    // For a body running past the end, the text gives the file's size, 19, not the 23 that the
    // length points to. For a bad length it gives the position of the chunk's id, 13.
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
        // The same measure-then-fill pair of calls as in refusal. An empty text measures 0, and
        // the second call then has room for the terminator alone.
        std::string text(elg_chunk_list_text(exact.data(), exact.size(), nullptr, 0), '\0');
        elg_chunk_list_text(exact.data(), exact.size(), text.data(), text.size() + 1);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

}  // namespace
