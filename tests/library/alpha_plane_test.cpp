#include "elg/alpha_plane.hpp"

#include <gtest/gtest.h>

#include "support/elg_files.hpp"
#include "support/reference_decoder.hpp"

namespace {

constexpr std::uint8_t untouched = 0xAA;

// The stream is copied into a buffer of exactly its length, so a read past it is caught under
// AddressSanitizer.
Bytes decode(const Bytes& stream, std::size_t size) {
    Bytes alpha(size, untouched);
    const Bytes exact(stream.begin(), stream.end());
    decode_alpha_plane(exact, alpha);
    return alpha;
}

// Literal runs that write bytes 0 to count - 1, byte i being i * 7 + i / 251: a pattern in which
// a copy from the wrong distance seldom finds the right byte.
Bytes literal_prefix(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count;) {
        const std::size_t run = std::min<std::size_t>(count - i, 8224);
        const Bytes code = literal_run_code(run);
        out.insert(out.end(), code.begin(), code.end());
        for (std::size_t j = 0; j < run; ++j, ++i)
            out.push_back(std::uint8_t(i * 7 + i / 251));
    }
    return out;
}

TEST(AlphaPlane, WorkedExampleFillsTwentyFiveBytes) {
    const Bytes stream = hex("03 0A 0B 0C 0D 40 EE 80 04 C1 E0 90 00 02 A0 0A B0 11 FF");
    const char* want = "0A 0B 0C 0D EE EE EE 0B 0C 0B 0C 0B 0B 0C 0B 0B 0C 0B EE EE 0B 0B 0C 0D EE";
    EXPECT_EQ(to_hex(decode(stream, 25)), want);
    EXPECT_EQ(to_hex(decode(stream, 30)), std::string(want) + " AA AA AA AA AA");
}

// Literal runs and repeats at the ends of their ranges.
TEST(AlphaPlane, LiteralRunsAndRepeatsWriteTheirCount) {
    struct Case {
        const char* header;
        std::size_t literal;  // bytes of the stream copied, or 0 for a repeat of 0x5A
        std::size_t count;
    };
    const Case cases[] = {{"00", 1, 1},          {"1F", 32, 32},       {"20 00", 33, 33},
                          {"3F FF", 8224, 8224}, {"40 5A", 0, 3},      {"5F 5A", 0, 34},
                          {"60 00 5A", 0, 35},   {"7F FF 5A", 0, 8226}};
    for (const Case& c : cases) {
        Bytes stream = hex(c.header);
        for (std::size_t i = 0; i < c.literal; ++i)
            stream.push_back(std::uint8_t(i + 1));
        const Bytes alpha = decode(stream, c.count + 1);
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(alpha[i], c.literal ? std::uint8_t(i + 1) : 0x5A) << c.header << " at " << i;
        }
        EXPECT_EQ(alpha[c.count], untouched) << c.header;
    }
}

// Copies: after `written` bytes, the code appends `count` bytes, each the byte `distance` before.
TEST(AlphaPlane, BackReferencesCopyTheBytesTheyName) {
    struct Case {
        const char* code;
        std::size_t written;
        std::size_t count;
        std::size_t distance;
    };
    const Case cases[] = {
        {"80 00", 2, 2, 2},
        {"8F FF", 257, 17, 257},
        {"90 00 00", 3, 4, 3},
        {"9F FF FF", 4098, 259, 4098},
        {"A1 00", 259, 3, 259},
        {"BF FF", 4098, 4, 4098},
        {"C0", 1, 1, 1},
        {"DF", 32, 1, 32},
        {"E0", 2, 2, 2},
        {"FE", 32, 2, 32},
        // Overlapping copies repeat the last `distance` bytes.
        {"8F 00", 2, 17, 2},
        {"9F FF FF", 4098, 259, 4098},
        {"90 00 FF", 3, 259, 3},
        {"E0", 2, 2, 2},
        {"81 00", 2, 3, 2},
    };
    for (const Case& c : cases) {
        const Bytes stream = concat({literal_prefix(c.written), hex(c.code)});
        const Bytes alpha = decode(stream, c.written + c.count + 1);
        for (std::size_t j = c.written; j < c.written + c.count; ++j) {
            ASSERT_EQ(alpha[j], alpha[j - c.distance]) << c.code << " at " << j;
        }
        EXPECT_EQ(alpha[c.written + c.count], untouched) << c.code;
    }
}

TEST(AlphaPlane, DistanceOneAndTwoRepeatOverLongCounts) {
    EXPECT_EQ(to_hex(decode(hex("00 0A 90 00 00"), 6)), "0A AA AA AA AA AA");  // distance 3 > 1
    EXPECT_EQ(to_hex(decode(hex("00 0A C0 C0 C0"), 4)), "0A 0A 0A 0A");
    EXPECT_EQ(to_hex(decode(hex("01 0A 0B 8F 00"), 19)),
              "0A 0B 0A 0B 0A 0B 0A 0B 0A 0B 0A 0B 0A 0B 0A 0B 0A 0B 0A");
}

TEST(AlphaPlane, EndsOfStreamAndDestination) {
    struct Case {
        const char* what;
        const char* stream;
        std::size_t size;
        const char* alpha;
    };
    const Case cases[] = {
        {"empty stream", "", 2, "AA AA"},
        {"empty destination", "00 01", 0, ""},
        {"terminator first", "FF 00 01", 2, "AA AA"},
        {"filled exactly: the next code is not read", "01 01 02 00 03", 2, "01 02"},
        {"no terminator, stream used up", "00 01", 3, "01 AA AA"},
        {"terminator ends it early", "00 01 FF 00 02", 3, "01 AA AA"},
        {"repeat larger than the room left", "5F 66", 5, "66 66 66 66 66"},
        {"literal larger than the room left", "03 01 02 03 04", 2, "01 02"},
        {"copy larger than the room left", "00 07 8F 00", 3, "07 AA AA"},
        {"copy larger than the room left", "01 07 08 8F 00", 3, "07 08 07"},
        {"two-byte short reference with one byte of room", "01 07 08 E0", 3, "07 08 07"},
        {"two-byte short reference with one byte of room", "02 07 08 09 E1 E0", 4, "07 08 09 07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_hex(decode(hex(c.stream), c.size)), c.alpha) << c.what;
}

// A long stream of short references, as decoded far from the stream's end, stops at a full
// plane with one byte of room or none; the plane is exactly its size, so that a store past it
// is caught under AddressSanitizer.
TEST(AlphaPlane, ShortReferencesFarFromTheStreamsEndStopAtAFullPlane) {
    const Bytes stream = concat({literal_prefix(32), Bytes(64, 0xE0)});
    for (std::size_t size = 33; size <= 41; ++size) {
        const Bytes alpha = decode(stream, size);
        for (std::size_t j = 32; j < size; ++j)
            ASSERT_EQ(alpha[j], alpha[j - 2]) << size << " at " << j;
    }
}

// Runs of one short reference, each byte a copy of the byte its distance back, whatever the
// code, the run's length against the groups of eight the decoder reads, what follows the run
// and where the plane ends (inside the run, at its end, in the codes after it).
TEST(AlphaPlane, RunsOfOneShortReferenceMatchTheReference) {
    // Other codes, then enough stream that the run is decoded as far from the stream's end.
    const Bytes after = concat({hex("C3 05 01 02 03 04 05 06 E5 40 09 C0 C0"), literal_prefix(40)});
    for (unsigned code = 0xC0; code < 0xFF; ++code) {
        const std::size_t count = code >= 0xE0 ? 2 : 1;
        for (const std::size_t length : {7, 8, 9, 16, 23, 200}) {
            const Bytes stream =
                concat({literal_prefix(33), Bytes(length, std::uint8_t(code)), after});
            const std::size_t end = 33 + length * count;
            for (const std::size_t size : {end - 3, end - 1, end, end + 1, end + 5, end + 40}) {
                Bytes expected(size, untouched);
                reference_alpha_plane(stream, expected);
                ASSERT_EQ(to_hex(decode(stream, size)), to_hex(expected))
                    << std::hex << code << std::dec << " x " << length << ", plane of " << size;
            }
        }
    }
}

// A damaged code writes nothing and decoding stops there.
TEST(AlphaPlane, DamagedCodesStopDecodingAndWriteNothing) {
    struct Case {
        const char* what;
        const char* stream;
    };
    const Case cases[] = {
        {"short back-reference before the start", "00 07 C1 00 08"},
        {"two-byte back-reference before the start", "00 07 E0 00 08"},
        {"near back-reference before the start", "00 07 80 00"},
        {"far back-reference before the start", "00 07 A0 00"},
        {"near back-reference without its distance", "00 07 80"},
        {"counted far back-reference without its count", "00 07 90 00"},
        {"repeat without its value", "00 07 40"},
        {"long repeat without its value", "00 07 60 00"},
        {"long literal run without its count", "00 07 20"},
        {"literal run cut off", "00 07 02 08 09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(decode(hex(c.stream), 4)), "07 AA AA AA") << c.what;
    }
}

}  // namespace
