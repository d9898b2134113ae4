#include "elg/color_plane.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/elg_files.hpp"

namespace {

constexpr std::uint8_t untouched = 0xAA;

struct Decoded {
    Bytes plane;
    std::size_t position;
};

// The stream is copied into a buffer of exactly its length, so a read past it is caught under
// AddressSanitizer.
Decoded decode(const Bytes& stream, std::size_t pixels, std::uint32_t width) {
    Decoded d{Bytes(pixels * 4, untouched), 0};
    const Bytes exact(stream.begin(), stream.end());
    d.position = alpha_stream_start(decode_color_plane(exact, d.plane, width));
    return d;
}

Bytes pixel_at(const Bytes& plane, std::size_t i) {
    return Bytes(plane.begin() + 4 * i, plane.begin() + 4 * i + 4);
}

// A distinct opaque colour for every pixel number below 2^24.
Bytes colour_of(std::size_t i) {
    return {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
}

// Literal runs that write pixels 0 to count - 1, each with colour_of(i).
Bytes literal_prefix(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count;) {
        const std::size_t run = std::min<std::size_t>(count - i, 8224);
        const Bytes code = literal_run_code(run);
        out.insert(out.end(), code.begin(), code.end());
        for (std::size_t j = 0; j < run; ++j, ++i) {
            const Bytes c = colour_of(i);
            out.insert(out.end(), c.begin(), c.end());
        }
    }
    return out;
}

TEST(ColorPlane, WorkedExampleFillsTheFourByFourPlane) {
    const Bytes stream =
        hex("03 10 20 30 11 21 31 12 22 32 13 23 33 D0 E0 F0 B0 41 01 02 03 84 00 FF");
    const Decoded d = decode(stream, 16, 4);
    const Bytes want = concat({hex("10 20 30 FF 11 21 31 FF 12 22 32 FF 13 23 33 FF"),
                               hex("10 20 30 FF 10 20 30 FF 13 23 33 FF 10 20 30 FF")});
    EXPECT_EQ(to_hex(Bytes(d.plane.begin(), d.plane.begin() + 32)), to_hex(want));
    for (std::size_t i = 8; i < 16; ++i)
        EXPECT_EQ(to_hex(pixel_at(d.plane, i)), "01 02 03 FF");
    EXPECT_EQ(d.position, 24u);  // the terminator is not read: one past the last code
}

TEST(ColorPlane, WorkedExampleInALargerPlaneStopsAtTheTerminator) {
    const Bytes stream =
        hex("03 10 20 30 11 21 31 12 22 32 13 23 33 D0 E0 F0 B0 41 01 02 03 84 00 FF");
    const Decoded d = decode(stream, 20, 4);
    EXPECT_EQ(to_hex(pixel_at(d.plane, 15)), "01 02 03 FF");
    for (std::size_t i = 16; i < 20; ++i)
        EXPECT_EQ(to_hex(pixel_at(d.plane, i)), "AA AA AA AA");
    EXPECT_EQ(d.position, 25u);  // two past the terminator
}

// Literal runs and repeats: the stream holds the header, then `stored` pixels of colour bytes.
struct StoredCase {
    const char* header;
    std::size_t stored;  // colour triples in the stream
    std::size_t count;   // pixels written
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.header;
}

class StoredForms : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredForms, WriteTheirCountOfOpaquePixels) {
    const StoredCase c = GetParam();
    Bytes stream = hex(c.header);
    for (std::size_t i = 0; i < c.stored; ++i) {
        const Bytes colour = colour_of(i + 1);
        stream.insert(stream.end(), colour.begin(), colour.end());
    }
    const Decoded d = decode(stream, c.count + 1, 1);
    for (std::size_t i = 0; i < c.count; ++i) {
        const Bytes want = concat({colour_of(c.stored == 1 ? 1 : i + 1), {0xFF}});
        ASSERT_EQ(to_hex(pixel_at(d.plane, i)), to_hex(want)) << "pixel " << i;
    }
    EXPECT_EQ(to_hex(pixel_at(d.plane, c.count)), "AA AA AA AA");
    EXPECT_EQ(d.position, stream.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(EndsOfEachRange, StoredForms,
                         ::testing::Values(StoredCase{"00", 1, 1}, StoredCase{"1F", 32, 32},
                                           StoredCase{"20 00", 33, 33},
                                           StoredCase{"3F FF", 8224, 8224}, StoredCase{"40", 1, 2},
                                           StoredCase{"5F", 1, 33}, StoredCase{"60 00", 1, 34},
                                           StoredCase{"7F FF", 1, 8225}));

// Copies: after `written` distinct pixels, the code writes `count` pixels, pixel j being a copy
// of the pixel `back` before it.
struct CopyCase {
    const char* code;
    std::uint32_t width;
    std::size_t written;
    std::size_t count;
    std::size_t back;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.code << " after " << c.written << " pixels, width " << c.width;
}

class CopyForms : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyForms, CopyThePixelsTheyName) {
    const CopyCase c = GetParam();
    const Bytes stream = concat({literal_prefix(c.written), hex(c.code)});
    const Decoded d = decode(stream, c.written + c.count + 1, c.width);
    for (std::size_t j = c.written; j < c.written + c.count; ++j) {
        ASSERT_EQ(to_hex(pixel_at(d.plane, j)), to_hex(pixel_at(d.plane, j - c.back)))
            << "pixel " << j;
    }
    EXPECT_EQ(to_hex(pixel_at(d.plane, c.written + c.count)), "AA AA AA AA");
    EXPECT_EQ(d.position, stream.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    BackReferences, CopyForms,
    ::testing::Values(CopyCase{"80 00", 1, 2, 1, 2}, CopyCase{"8F FF", 1, 257, 16, 257},
                      CopyCase{"90 00 00", 1, 2, 1, 2}, CopyCase{"9F FF FF", 1, 4097, 256, 4097},
                      CopyCase{"A0 00 00 00", 1, 4098, 1, 4098},
                      CopyCase{"A1 01 02 03", 1, 69892, 4, 69892},
                      CopyCase{"AF FF FF FF", 1, 1052673, 256, 1052673}, CopyCase{"B0", 1, 2, 1, 2},
                      CopyCase{"B7", 1, 9, 1, 9}, CopyCase{"B8 00", 1, 10, 1, 10},
                      CopyCase{"BF FF", 1, 2057, 1, 2057}, CopyCase{"CC 00", 1, 2058, 1, 2058},
                      CopyCase{"CF FF", 1, 3081, 1, 3081}));

INSTANTIATE_TEST_SUITE_P(OverlappingCopiesRepeatTheLastPixels, CopyForms,
                         ::testing::Values(CopyCase{"83 00", 1, 2, 4, 2},
                                           CopyCase{"90 00 FF", 1, 2, 256, 2},
                                           CopyCase{"8F 00", 1, 2, 16, 2},
                                           CopyCase{"90 03 FF", 1, 5, 256, 5},
                                           CopyCase{"A0 00 00 FF", 1, 4098, 256, 4098}));

INSTANTIATE_TEST_SUITE_P(
    RowReferences, CopyForms,
    ::testing::Values(CopyCase{"D0", 7, 7, 1, 7}, CopyCase{"DF", 7, 112, 1, 112},
                      CopyCase{"C0 00", 7, 112, 1, 112}, CopyCase{"C3 FF", 3, 3117, 1, 3117},
                      CopyCase{"E0", 7, 8, 1, 8}, CopyCase{"F0", 7, 7, 1, 6},
                      CopyCase{"FE", 7, 105, 1, 104}, CopyCase{"C4 00", 7, 113, 1, 113},
                      CopyCase{"C8 00", 7, 112, 1, 111}, CopyCase{"C7 FF", 2, 2079, 1, 2079},
                      CopyCase{"CB FF", 2, 2078, 1, 2077},
                      // No adjustment at the ends of a row: with width 4, column 0 to the left
                      // is the row above's last pixel, column 3 to the right the next row's first.
                      CopyCase{"E0", 4, 8, 1, 5}, CopyCase{"F0", 4, 11, 1, 3},
                      // Width 1 to the left is two pixels back.
                      CopyCase{"E0", 1, 2, 1, 2}));

TEST(ColorPlane, EmptyInputsReadAndWriteNothing) {
    EXPECT_EQ(decode(Bytes{}, 4, 2).position, 1u);
    EXPECT_EQ(decode(hex("00 01 02 03"), 0, 2).position, 1u);
    const Decoded d = decode(hex("FF 00 01 02 03"), 2, 2);
    EXPECT_EQ(d.position, 2u);
    EXPECT_EQ(to_hex(d.plane), "AA AA AA AA AA AA AA AA");
}

TEST(ColorPlane, FillingThePlaneExactlyStopsBeforeTheNextByte) {
    // The second code would write another pixel, but the plane is full before it.
    const Decoded d = decode(hex("40 01 02 03 00 09 09 09"), 2, 2);
    EXPECT_EQ(to_hex(d.plane), "01 02 03 FF 01 02 03 FF");
    EXPECT_EQ(d.position, 5u);
}

TEST(ColorPlane, TerminatorEndsDecodingAndSkipsTheByteAfterIt) {
    const Decoded d = decode(hex("00 01 02 03 FF 00 04 05 06"), 3, 3);
    EXPECT_EQ(to_hex(d.plane), "01 02 03 FF AA AA AA AA AA AA AA AA");
    EXPECT_EQ(d.position, 6u);
}

TEST(ColorPlane, CodesLargerThanTheRoomLeftWriteWhatFitsAndPassTheWholeCode) {
    struct Case {
        const char* stream;
        const char* plane;
        std::size_t position;
    };
    const Case cases[] = {
        // A literal run of 5 with room for 2.
        {"04 01 01 01 02 02 02 03 03 03 04 04 04 05 05 05", "01 01 01 FF 02 02 02 FF", 17},
        // A repeat of 33 with room for 2.
        {"5F 66 66 66", "66 66 66 FF 66 66 66 FF", 5},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(hex(c.stream), 2, 2);
        EXPECT_EQ(to_hex(d.plane), c.plane) << c.stream;
        EXPECT_EQ(d.position, c.position) << c.stream;
    }
    // After two pixels, a near back-reference of 16 pixels from 2 back, with room for 1.
    const Decoded d = decode(hex("01 01 01 01 02 02 02 8F 00"), 3, 3);
    EXPECT_EQ(to_hex(pixel_at(d.plane, 2)), "01 01 01 FF");
    EXPECT_EQ(d.position, 10u);
}

// A damaged code writes nothing; decoding stops with the read position on its code byte, so the
// position returned is one past that byte.
// Long runs of one-byte row references, as decoded far from the stream's end: taken several at
// a time, they stop at a full plane of any size, and on a plane one pixel wide 0xF0 is still
// damaged. The plane is exactly its size, so that a store past it is caught under
// AddressSanitizer.
TEST(ColorPlane, RowReferenceRunsFarFromTheStreamsEnd) {
    const std::uint32_t width = 9;
    const std::size_t prefix = 16 * width + 1;  // every row reference below names a pixel
    const Bytes codes = hex("D0 E0 F0 D0 D0 DF EF F1 D0 E0 E0 F0");
    const std::ptrdiff_t back[] = {9, 10, 8, 9, 9, 144, 145, 17, 9, 10, 10, 8};
    Bytes stream = literal_prefix(prefix);
    for (int i = 0; i < 40; ++i)
        stream.insert(stream.end(), codes.begin(), codes.end());
    for (std::size_t pixels = prefix + 1; pixels <= prefix + 20; ++pixels) {
        const Decoded d = decode(stream, pixels, width);
        for (std::size_t j = prefix; j < pixels; ++j) {
            ASSERT_EQ(pixel_at(d.plane, j), pixel_at(d.plane, j - back[(j - prefix) % 12]))
                << pixels << " pixels, at " << j;
        }
    }
    const Bytes one_wide = concat({literal_prefix(20), hex("F0"), Bytes(200, 0xD0)});
    const Decoded d = decode(one_wide, 40, 1);
    EXPECT_EQ(d.position, literal_prefix(20).size() + 1);  // at the damaged code
    EXPECT_EQ(to_hex(pixel_at(d.plane, 20)), "AA AA AA AA");
}

TEST(ColorPlane, DamagedCodesStopDecodingAndWriteNothing) {
    struct Case {
        const char* what;
        const char* stream;
        std::uint32_t width;
        std::size_t written;   // pixels written before the damaged code
        std::size_t position;  // returned
    };
    const Case cases[] = {
        {"back-reference before the first pixel", "00 01 02 03 B0", 4, 1, 5},
        {"far back-reference before the first pixel", "00 01 02 03 9F FF 00", 4, 1, 5},
        {"row reference in the first row", "00 01 02 03 D0", 4, 1, 5},
        {"row reference to the left at the first pixel", "E0", 4, 0, 1},
        {"row reference that names the pixel being written", "00 01 02 03 F0", 1, 1, 5},
        {"row reference left past the start with width 1", "00 01 02 03 E0", 1, 1, 5},
        {"near back-reference without its distance", "00 01 02 03 80", 4, 1, 5},
        {"far back-reference without its count", "00 01 02 03 90 00", 4, 1, 5},
        {"farthest back-reference without its count", "00 01 02 03 A0 00 00", 4, 1, 5},
        {"long single back-reference without its distance", "00 01 02 03 B8", 4, 1, 5},
        {"long row reference without its row count", "C0", 4, 0, 1},
        {"literal run cut off", "01 01 02 03 04 05", 4, 0, 1},
        {"long literal run without its count", "20", 4, 0, 1},
        {"repeat cut off", "40 01 02", 4, 0, 1},
        {"long repeat cut off", "60 00 01 02", 4, 0, 1},
        // Room for one pixel, but the code's colour bytes are cut off all the same.
        {"literal run cut off beyond the room left", "00 01 02 03 01 01 02 03 04", 4, 1, 5},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(hex(c.stream), 2, c.width);
        EXPECT_EQ(d.position, c.position) << c.what;
        for (std::size_t i = c.written; i < 2; ++i) {
            EXPECT_EQ(to_hex(pixel_at(d.plane, i)), "AA AA AA AA") << c.what;
        }
    }
}

}  // namespace
