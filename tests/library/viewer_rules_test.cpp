// What a viewer does with a decoded image, from the library: an opaque 24-bit image, the line
// that warns of a plane stopped short, where the header ends, and how far the codes can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "elg/elg.h"
#include "support/bytes.hpp"
#include "support/elg_files.hpp"
#include "support/stream_generator.hpp"

namespace {

// The pixels are kept whatever the status, so a test can check that a refused call left the buffer
// as it was.
struct Decoded {
    elg_status status;
    Bytes pixels;
    elg_report report;
};

// Decodes the exact-length copy of `file` into rows of `stride` bytes, padding filled with 0xAB.
Decoded decode(const Bytes& file, std::uint32_t flags, elg_layout layout, int bottom_up,
               std::size_t stride) {
    const Bytes exact(file.begin(), file.end());
    elg_info info{};
    // The height found here sizes the pixel buffer below, so callers pass files whose header can
    // be read.
    elg_read_info(exact.data(), exact.size(), &info);
    const elg_decode_options options{layout, bottom_up, 0};
    // The whole buffer starts as 0xAB, not just the padding, so any byte the decoder leaves alone
    // can be recognised.
    Decoded d{ELG_OK, Bytes(stride * info.height, 0xAB), {}};
    Bytes work(elg_work_size(&info, &options, stride));
    // The work buffer was sized for these same options and this stride; a padded stride can need
    // more work memory than a tight one, so the two calls must agree.
    d.status = elg_decode_with_flags(exact.data(), exact.size(), &options, flags, d.pixels.data(),
                                     d.pixels.size(), stride, work.data(), work.size(), &d.report);
    return d;
}

// Asks twice: a null buffer with no room gives the length without the terminator, then the text is
// written with one byte more for it. That byte lands on the string's own closing null. With no
// fault the length is 0 and the result is an empty string.
std::string fault_text(const elg_info& info, const elg_report& report, elg_plane plane) {
    std::string text(elg_plane_fault_text(&info, &report, plane, nullptr, 0), '\0');
    elg_plane_fault_text(&info, &report, plane, text.data(), text.size() + 1);
    return text;
}

std::size_t header_size(const Bytes& file) {
    const Bytes exact(file.begin(), file.end());
    return elg_header_size(exact.data(), exact.size());
}

// Two opaque pixels coded, of a 3 x 2 image: the rest no code reaches.
const Bytes short_24 = concat({short_header(24, 3, 2), hex("01 10 20 30 40 50 60")});

// Only two of the six pixels are coded, so the flag must set alpha on reached and unreached pixels
// alike. Alpha is the fourth byte in both layouts, so one index rule serves all four combinations.
TEST(ViewerRules, OpaqueFlagSetsEveryAlphaOfA24BitImageAndNothingElse) {
    for (const elg_layout layout : {ELG_BGRA, ELG_RGBA}) {
        for (const int bottom_up : {0, 1}) {
            const std::size_t stride = 3 * 4 + 4;  // padded: the padding is never written
            const Decoded plain = decode(short_24, 0, layout, bottom_up, stride);
            const Decoded opaque = decode(short_24, ELG_DECODE_OPAQUE, layout, bottom_up, stride);
            ASSERT_EQ(opaque.status, ELG_OK);
            for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
                // With a stride of 16, bytes 3, 7 and 11 of a row are alpha. Byte 15 also gives 3
                // modulo 4 but is padding, which the first condition excludes.
                const bool alpha = i % stride < 12 && i % 4 == 3;
                EXPECT_EQ(opaque.pixels[i], alpha ? 0xFF : plain.pixels[i]) << i;
            }
            // The flag changes pixels only: the colour plane must still be reported as stopping
            // for the same reason at the same byte.
            EXPECT_EQ(opaque.report.color.stop, plain.report.color.stop);
            EXPECT_EQ(opaque.report.color.stop_offset, plain.report.color.stop_offset);
        }
    }
    // A 32-bit image keeps the alpha its planes give, 0 where none reached.
    const Bytes short_32 = concat({short_header(32, 2, 1), hex("00 10 20 30")});
    EXPECT_EQ(decode(short_32, ELG_DECODE_OPAQUE, ELG_RGBA, 0, 8).pixels,
              decode(short_32, 0, ELG_RGBA, 0, 8).pixels);
}

TEST(ViewerRules, AnUnknownFlagIsRefusedBeforeAnythingIsWritten) {
    // The stride of 12 leaves no padding, so the image is 2 rows of 12 bytes and all 24 must still
    // hold the fill.
    const Decoded d = decode(short_24, 2, ELG_RGBA, 0, 12);
    EXPECT_EQ(d.status, ELG_INVALID_ARGUMENT);
    EXPECT_EQ(d.pixels, Bytes(24, 0xAB));
    // Empty images need no pixels, opaque or not.
    const Bytes empty = short_header(24, 0, 5);
    // With a width of 0 the call succeeds even with null options, pixels, work and report.
    EXPECT_EQ(elg_decode_with_flags(empty.data(), empty.size(), nullptr, ELG_DECODE_OPAQUE, nullptr,
                                    0, 0, nullptr, 0, nullptr),
              ELG_OK);
}

TEST(ViewerRules, FaultTextNamesEachPlaneThatStoppedShort) {
    elg_info info32{};
    info32.depth = 32;
    info32.width = 4;
    info32.height = 4;
    elg_info info24 = info32;
    info24.depth = 24;
    // Each plane's values are the reason it stopped, the pixels decoded and the byte offset; the
    // total of 16 in the texts comes from the 4 x 4 sides.
    const elg_report ran_out{{ELG_STOP_END_OF_DATA, 3, 12}, {ELG_STOP_DAMAGED, 7, 40}};
    // The alpha plane ends after only 2 of 16 pixels, yet by a terminator, so the count alone must
    // not produce a warning.
    const elg_report fine{{ELG_STOP_FULL, 16, 60}, {ELG_STOP_TERMINATOR, 2, 61}};
    struct Case {
        const elg_info& info;
        const elg_report& report;
        elg_plane plane;
        const char* text;
    };
    const Case cases[] = {
        {info32, ran_out, ELG_PLANE_COLOR, "colour plane ran out at byte 12 after 3 of 16 pixels"},
        {info32, ran_out, ELG_PLANE_ALPHA, "alpha plane damaged at byte 40 after 7 of 16 pixels"},
        {info24, ran_out, ELG_PLANE_COLOR, "colour plane ran out at byte 12 after 3 of 16 pixels"},
        {info24, ran_out, ELG_PLANE_ALPHA, ""},  // a 24-bit image has no alpha plane
        {info32, fine, ELG_PLANE_COLOR, ""},
        {info32, fine, ELG_PLANE_ALPHA, ""},  // a terminator is a proper ending
        {info32, ran_out, static_cast<elg_plane>(2), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fault_text(c.info, c.report, c.plane), c.text) << c.text;
    // A null image or report gives length 0, the same answer as for a plane without a fault.
    EXPECT_EQ(elg_plane_fault_text(nullptr, &ran_out, ELG_PLANE_COLOR, nullptr, 0), 0u);
    EXPECT_EQ(elg_plane_fault_text(&info32, nullptr, ELG_PLANE_COLOR, nullptr, 0), 0u);

    // Cut as snprintf cuts, inside the name and inside the plane's words.
    const std::string whole = "colour plane ran out at byte 12 after 3 of 16 pixels";
    // The room includes the terminator: 1 leaves an empty string, 5 leaves "colo" and 13 leaves
    // "colour plane". The return value stays the full length, so a caller can tell that the text
    // was cut.
    for (const std::size_t room : {1u, 5u, 13u, 20u}) {
        char text[24];
        std::fill(std::begin(text), std::end(text), 'x');
        EXPECT_EQ(elg_plane_fault_text(&info32, &ran_out, ELG_PLANE_COLOR, text, room),
                  whole.size());
        EXPECT_EQ(std::string(text), whole.substr(0, room - 1)) << room;
        // The byte just past the room must keep its filler; the array has 24 bytes, so even index
        // 20 is inside it.
        EXPECT_EQ(text[room], 'x') << room;
    }
}

TEST(ViewerRules, FaultTextOfARealDecodeIsWhatEachPlaneReports) {
    // The 8 header bytes and one 4-byte literal make 12 bytes. Colour runs out there after one
    // pixel, and alpha, which has no bytes at all, reports the same offset with 0 pixels.
    const Bytes cut = concat({short_header(32, 2, 2), hex("00 10 20 30")});
    elg_info info{};
    elg_read_info(cut.data(), cut.size(), &info);
    const Decoded d = decode(cut, 0, ELG_RGBA, 0, 8);
    EXPECT_EQ(fault_text(info, d.report, ELG_PLANE_COLOR),
              "colour plane ran out at byte 12 after 1 of 4 pixels");
    EXPECT_EQ(fault_text(info, d.report, ELG_PLANE_ALPHA),
              "alpha plane ran out at byte 12 after 0 of 4 pixels");
}

TEST(ViewerRules, HeaderSizeIsZeroUntilTheHeaderAndItsListAreWhole) {
    // The pieces are 13 bytes of fixed header, 8 of chunk and 1 that ends the list, 22 in all.
    const Bytes listed = concat({form2_header(32, 1, 1), chunk(7, hex("AA BB CC")), hex("00")});
    struct Case {
        const char* what;
        Bytes file;
        std::size_t size;
    };
    // Two failures are told apart: 0 means that more bytes may complete the header, this value
    // that no further bytes can.
    const std::size_t never = SIZE_MAX;
    const Case cases[] = {
        {"short header", concat({short_header(24, 1, 1), hex("00 01 02")}), 8},
        {"form 1", form1_header(32, 1, 1), 13},
        {"form 2, empty list", concat({form2_header(24, 1, 1), hex("00 55")}), 14},
        {"form 2 with a chunk", concat({listed, hex("00 01 02 03")}), 22},
        {"depth 16 is still a header", form1_header(16, 1, 1), 13},
        {"a length below 4", concat({form2_header(32, 1, 1), hex("07 02 00 00 00 00")}), never},
        {"no header form", hex("45 4C 47 47 00 00 00 00"), never},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_size(c.file), c.size) << c.what;
    // Every shorter prefix is incomplete: the fixed header, the chunk's head, its body, the end.
    for (std::size_t n = 0; n < listed.size(); ++n)
        EXPECT_EQ(header_size(Bytes(listed.begin(), listed.begin() + long(n))), 0u) << n;
    // The last byte of the list is what turns the answer from 0 into the full size, with no
    // payload byte needed.
    EXPECT_EQ(header_size(listed), listed.size());
    EXPECT_EQ(elg_header_size(nullptr, 16), 0u);
}

TEST(ViewerRules, PayloadBoundCoversTheCostliestCodesOfBothPlanes) {
    // Even an image without pixels gets room for one longest run: 2 + 3 * 8224 = 24674.
    EXPECT_EQ(elg_payload_bound(0, 0, 24), 24674u);  // a literal run of 8224 pixels
    // Each of the 100 pixels adds 4 bytes, a code and three colour bytes.
    EXPECT_EQ(elg_payload_bound(10, 10, 24), 400u + 24674u);
    // The alpha plane adds 2 bytes for each of the 100 pixels, and 2 + 8224 = 8226 for its longest
    // run.
    EXPECT_EQ(elg_payload_bound(10, 10, 32), 400u + 24674u + 2 + 200u + 8226u);
    // Six bytes a pixel are four of colour and two of alpha. The product needs 64 bits, since it
    // is far above what 32 can hold.
    EXPECT_EQ(elg_payload_bound(65535, 65535, 32),
              6 * std::uint64_t{65535} * 65535 + 24674 + 2 + 8226);
    // The costliest streams: a one-pixel literal for each pixel (byte), and at the end a long
    // literal run that counts more than is left, read whole.
    Bytes color, alpha;
    // 99 of the 100 pixels are coded singly, so one is left when the long run starts.
    for (int i = 0; i < 99; ++i) {
        color.insert(color.end(), {0x00, 1, 2, 3});
        alpha.insert(alpha.end(), {0x00, 9});
    }
    const Bytes long_run = literal_run_code(8224);
    color.insert(color.end(), long_run.begin(), long_run.end());
    color.resize(color.size() + std::size_t{3} * 8224, 7);
    alpha.insert(alpha.end(), long_run.begin(), long_run.end());
    alpha.resize(alpha.size() + 8224, 7);
    const Bytes file = concat({short_header(32, 10, 10), color, hex("FF"), alpha});
    const Decoded d = decode(file, 0, ELG_RGBA, 0, 40);
    // Alpha can only fill properly if the colour run was consumed to its last byte, beyond the
    // single pixel it still had to give.
    EXPECT_EQ(d.report.color.stop, ELG_STOP_FULL);
    EXPECT_EQ(d.report.alpha.stop, ELG_STOP_FULL);
    // The bound counts the payload alone, so the 8 bytes of the short header are taken off.
    EXPECT_LE(file.size() - 8, elg_payload_bound(10, 10, 32));
}

TEST(ViewerRules, AFileCutAtThePayloadBoundDecodesAsTheWholeFile) {
    // The fixed seed makes each run build the same streams, so a round number in a failure can be
    // reproduced.
    std::mt19937_64 rng(31);
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t width = 1 + std::uint32_t(rng() % 40), height = 1 + rng() % 40;
        const bool alpha = round % 2 == 0;
        const std::size_t pixels = std::size_t{width} * height;
        Bytes payload = make_color_stream(rng, width, pixels, random_kind(rng));
        if (alpha) {
            const Bytes a = make_alpha_stream(rng, pixels, random_kind(rng));
            payload.insert(payload.end(), a.begin(), a.end());
        }
        // Random bytes after the codes, past the bound: a stream that stops short reads on
        // into them as codes.
        const std::uint64_t end = 8 + elg_payload_bound(width, height, alpha ? 32 : 24);
        // The limit already counts the 8 header bytes, which are added again in front, so the file
        // is at least 72 bytes longer than the cut.
        while (payload.size() < end + 64)
            payload.push_back(std::uint8_t(rng()));
        const Bytes file = concat({short_header(alpha ? 32 : 24, width, height), payload});
        const Bytes cut(file.begin(), file.begin() + long(end));
        const Decoded whole = decode(file, 0, ELG_BGRA, 0, std::size_t{width} * 4);
        const Decoded part = decode(cut, 0, ELG_BGRA, 0, std::size_t{width} * 4);
        ASSERT_EQ(part.pixels, whole.pixels) << round;
        // Equal stop offsets matter as much as equal pixels: they show that a stream reading on
        // into the random bytes ended for the same reason at the same place, not because the cut
        // file ran out.
        const auto same = [round](const elg_plane_report& a, const elg_plane_report& b) {
            EXPECT_EQ(a.stop, b.stop) << round;
            EXPECT_EQ(a.decoded, b.decoded) << round;
            EXPECT_EQ(a.stop_offset, b.stop_offset) << round;
        };
        same(part.report.color, whole.report.color);
        same(part.report.alpha, whole.report.alpha);
    }
}

}  // namespace
