// The public C interface: header statuses, every layout and row order against the reference
// decoders, the report of each way a plane stops, and the buffer checks. Every buffer is of
// exactly the size that is asked for, so that AddressSanitizer sees any access past it.
#include "elg/elg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

constexpr std::uint8_t untouched = 0xAA;

// Reads the header from a copy of exactly the file's length. For an empty file the pointer may be
// null with size 0, which has to count as a truncated header and not as a bad argument.
elg_status read_info(const Bytes& file, elg_info& info) {
    const Bytes exact(file.begin(), file.end());
    return elg_read_info(exact.data(), exact.size(), &info);
}

// The sample's colour and alpha of the worked examples, as one 4 x 4 32-bit payload.
const Bytes payload_4x4 = concat({hex("03 10 20 30 11 21 31 12 22 32 13 23 33 D0 E0 F0 B0"),
                                  hex("41 01 02 03 84 00 FF"), hex("4D 7F")});

// Each expected elg_info lists form, type_depth, depth, width, height, the two aux values, chunk
// count, payload offset and payload size. A header that is cut off or has no known form keeps only
// the fields already determined and zeroes the rest, while an unsupported depth is reported with
// all fields filled.
TEST(ElgApi, ReadInfoGivesEachStatusWithTheFieldsItFills) {
    struct Case {
        const char* what;
        Bytes file;
        elg_status status;
        elg_info info;
    };
    // The fixed part takes 13 bytes. Chunk 07 follows with length 9, which counts its own four
    // bytes and the five from AA to EE. The 00 at offset 23 ends the list, so the payload F1 F2
    // starts at 24 with size 2.
    const Bytes chunked = concat({hex("00 00 00 02 20 80 02 E0 01 0A 00 14 00"),
                                  hex("07 09 00 00 00 AA BB CC DD EE 00 F1 F2")});
    const Case cases[] = {
        {"empty", {}, ELG_TRUNCATED_HEADER, {}},
        {"three bytes", hex("45 4C 47"), ELG_TRUNCATED_HEADER, {}},
        {"short header cut off",
         hex("00 00 00 18 40 01 F0"),
         ELG_TRUNCATED_HEADER,
         {0, 24, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"long header cut off",
         hex("00 00 00 02 20 80 02 E0 01 0A 00 14"),
         ELG_TRUNCATED_HEADER,
         {2, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no header form",
         hex("45 4C 47 10 01 00 01 00"),
         ELG_UNSUPPORTED_TYPE,
         {0, 16, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"short", hex("AB CD EF 20 40 01 F0 00 55"), ELG_OK, {0, 32, 32, 320, 240, 0, 0, 0, 8, 1}},
        {"form 1",
         hex("00 00 00 01 18 0A 00 14 00 80 02 E0 01"),
         ELG_OK,
         {1, 1, 24, 640, 480, 10, 20, 0, 13, 0}},
        {"form 2 with a chunk", chunked, ELG_OK, {2, 2, 32, 640, 480, 10, 20, 1, 24, 2}},
        {"form 2, list runs off the end",
         hex("00 00 00 02 18 01 00 01 00 00 00 00 00 07 30"),
         ELG_OK,
         {2, 2, 24, 1, 1, 0, 0, 0, 15, 0}},
        {"long header, depth 16",
         hex("00 00 00 01 10 0A 00 14 00 02 00 03 00 99"),
         ELG_UNSUPPORTED_DEPTH,
         {1, 1, 16, 2, 3, 10, 20, 0, 13, 1}},
    };
    for (const Case& c : cases) {
        elg_info info;
        std::memset(&info, 0x5A, sizeof info);  // every field must be set
        EXPECT_EQ(read_info(c.file, info), c.status) << c.what;
        // The comparison covers the whole struct byte for byte, so padding inside elg_info would
        // be compared as well as its fields.
        EXPECT_EQ(std::memcmp(&info, &c.info, sizeof info), 0)
            << c.what << ": form " << info.form << " type " << info.type_depth << " depth "
            << info.depth << " " << info.width << "x" << info.height << " aux " << info.aux1 << ","
            << info.aux2 << " chunks " << info.chunk_count << " payload " << info.payload_offset
            << "+" << info.payload_size;
    }
    // A null pointer is accepted only with size 0, where it means an empty file. With a size of 8,
    // or with no struct to fill, the call itself is wrong.
    elg_info info;
    EXPECT_EQ(elg_read_info(nullptr, 0, &info), ELG_TRUNCATED_HEADER);
    EXPECT_EQ(elg_read_info(nullptr, 8, &info), ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_read_info("\0\0\0\x18", 4, nullptr), ELG_INVALID_ARGUMENT);
}

TEST(ElgApi, EveryStatusHasItsOwnText) {
    std::set<std::string> texts;
    // The loop relies on the statuses being numbered consecutively from ELG_OK to ELG_CANCELLED. A
    // new one in that range needs its own text and changes the count of 8 below.
    for (int s = ELG_OK; s <= ELG_CANCELLED; ++s) {
        const char* text = elg_status_text(elg_status(s));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text), "");
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_STREQ(elg_status_text(ELG_TRUNCATED_HEADER), "truncated header");
    EXPECT_STREQ(elg_status_text(ELG_CANCELLED), "cancelled");
    // A value outside the enumeration must still give a string, so callers can print whatever they
    // hold.
    EXPECT_NE(elg_status_text(elg_status(99)), nullptr);
    EXPECT_STREQ(elg_version(), ELG_VERSION_STRING);
}

// What one elg_decode call left behind: its status, the whole pixel buffer with any row padding,
// and the report.
struct Decoded {
    elg_status status;
    Bytes pixels;
    elg_report report;
};

// Decodes into a pixel buffer and a work buffer of exactly the sizes the interface asks for;
// `shorter` takes that many bytes off one of them.
Decoded decode(const Bytes& file, const elg_decode_options& options, std::size_t stride,
               std::size_t short_pixels = 0, std::size_t short_work = 0) {
    const Bytes exact(file.begin(), file.end());
    // Zeroed first, so that a header that cannot be read gives empty dimensions and not stray
    // ones.
    elg_info info{};
    elg_read_info(exact.data(), exact.size(), &info);
    const std::size_t rows = info.height, row_bytes = std::size_t{info.width} * 4;
    // The last row carries no padding: 7 x 5 pixels with a stride of 40 need 40 * 4 + 28 = 188
    // bytes, not 200. The test for empty sides keeps rows - 1 from wrapping round when there are
    // no rows.
    const std::size_t size = rows == 0 || row_bytes == 0 ? 0 : stride * (rows - 1) + row_bytes;
    // The subtraction is unsigned, so short_pixels must not exceed the size; the same holds for
    // short_work below.
    Decoded d{ELG_OK, Bytes(size - short_pixels, untouched), {}};
    // The work buffer is filled with 0xAA too, so a decoder that counted on finding zeroes in it
    // would give a wrong image.
    Bytes work(elg_work_size(&info, &options, stride) - short_work, untouched);
    d.status = elg_decode(exact.data(), exact.size(), &options, d.pixels.data(), d.pixels.size(),
                          stride, work.data(), work.size(), &d.report);
    return d;
}

// The reference image moved into the requested layout, order and stride; padding untouched.
Bytes expected(const Bytes& payload, std::uint32_t width, std::uint32_t height, bool alpha,
               const elg_decode_options& options, std::size_t stride) {
    // The reference image is top down, tightly packed and blue first; the loops below only move
    // its bytes.
    const Bytes image = reference_image(payload, width, height, alpha);
    Bytes out(height == 0 ? 0 : stride * (height - 1) + width * 4, untouched);
    for (std::size_t y = 0; y < height; ++y) {
        // In a bottom-up image of 5 rows, image row 0 lands in buffer row 4 and row 4 in buffer
        // row 0.
        const std::size_t row = options.bottom_up ? height - 1 - y : y;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &image[(y * width + x) * 4];
            std::uint8_t* q = &out[row * stride + x * 4];
            const bool rgba = options.layout == ELG_RGBA;
            q[0] = rgba ? p[2] : p[0];
            q[1] = p[1];
            q[2] = rgba ? p[0] : p[2];
            q[3] = p[3];
        }
    }
    return out;
}

// Each shape and depth gets one random file, which is then decoded in all eight combinations of
// layout, row order and padding. The expected image comes from the same payload, so damaged
// streams are compared too: both sides must stop at the same place.
TEST(ElgApi, EveryLayoutOrderAndStrideMatchesTheReference) {
    const struct {
        std::uint32_t width, height;
    } shapes[] = {{7, 5}, {1, 9}, {33, 4}, {1100, 3}, {3, 1}};
    // Raised once for each shape and depth, so the files differ from each other but are the same
    // on every run.
    std::uint64_t seed = 11;
    for (const auto& shape : shapes) {
        for (const std::uint8_t depth : {24, 32}) {
            std::mt19937_64 rng(seed++);
            const std::size_t pixels = std::size_t(shape.width) * shape.height;
            Bytes payload = make_color_stream(rng, shape.width, pixels, random_kind(rng));
            if (rng() % 3 == 0) payload = damage_stream(rng, payload, true);
            // The alpha stream is appended at depth 24 as well, where the expected image is built
            // without it. Its decoding starts wherever the colour plane stopped, which need not be
            // the first byte appended here.
            const Bytes alpha = make_alpha_stream(rng, pixels, random_kind(rng));
            payload.insert(payload.end(), alpha.begin(), alpha.end());
            const Bytes file = concat({short_header(depth, shape.width, shape.height), payload});
            for (const elg_layout layout : {ELG_BGRA, ELG_RGBA}) {
                for (const int bottom_up : {0, 1}) {
                    // With 12 bytes of padding the comparison also covers the gaps between rows,
                    // which must still hold the filler.
                    for (const std::size_t pad : {0, 12}) {
                        const elg_decode_options options{layout, bottom_up, 0};
                        const std::size_t stride = shape.width * 4 + pad;
                        const Decoded d = decode(file, options, stride);
                        ASSERT_EQ(d.status, ELG_OK);
                        EXPECT_TRUE(d.pixels == expected(payload, shape.width, shape.height,
                                                         depth == 32, options, stride))
                            << shape.width << "x" << shape.height << " depth " << int(depth)
                            << " layout " << layout << " bottom_up " << bottom_up << " pad " << pad;
                    }
                }
            }
        }
    }
}

// Runs the command-line program and the library on the same file and compares the pixels, tying
// the BGRA, bottom-up layout to the bitmap format.
TEST(ElgApi, TightBottomUpBgraIsTheBitmapThatRastifyWrites) {
    const fs::path dir = make_temp_dir();
    std::mt19937_64 rng(3);
    Bytes payload = make_color_stream(rng, 40, 40 * 30, {Mix::every_form, Ending::run_out});
    const Bytes alpha = make_alpha_stream(rng, 40 * 30, {Mix::every_form, Ending::terminator});
    // 0xFF is the colour terminator. Between the two streams it stops a colour plane that is not
    // yet full from taking the alpha codes for colour.
    payload.push_back(0xFF);
    payload.insert(payload.end(), alpha.begin(), alpha.end());
    // The long header is followed by one chunk and the zero byte that ends the list, so both
    // programs must step over the chunk to find the payload.
    const Bytes file = concat({form2_header(32, 40, 30), chunk(9, hex("01 02")), {0}, payload});
    write_file(dir / "in.elg", file);
    ASSERT_EQ(run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir).status, 0);
    const Bytes bmp = read_file(dir / "in.bmp");
    const Decoded d = decode(file, {ELG_BGRA, 1, 0}, 40 * 4);
    // A bitmap's pixels start at byte 54 here, after the 14-byte file header and the 40-byte info
    // header. Rows of 32-bit pixels are always a multiple of four bytes, so the file has no row
    // padding and a stride of 160 matches it.
    EXPECT_TRUE(Bytes(bmp.begin() + 54, bmp.end()) == d.pixels);
    fs::remove_all(dir);
}

// Offsets are counted in the whole file: the short header takes 8 bytes.
TEST(ElgApi, TheReportSaysWhereAndWhyEachPlaneStopped) {
    // The expected values in each report are the stop reason, the number of pixels decoded and the
    // offset of the stop.
    struct Case {
        const char* what;
        const char* payload;
        elg_plane_report color, alpha;
    };
    // In the damaged case the first pixel takes offsets 8 to 11, and B1 at 12 asks for the pixel 3
    // back when only one is written. Alpha decoding resumes one byte later, at 13, reads one value
    // from 00 0A and stops on C3 at 15. In the cut-off case the colour code at 8 lacks a byte, so
    // alpha starts at 9.
    const Case cases[] = {
        // 2 x 2: a repeat of 4 fills the colour plane; the byte after it is passed over.
        {"both full", "42 01 02 03 00 43 0A", {ELG_STOP_FULL, 4, 12}, {ELG_STOP_FULL, 4, 15}},
        {"terminators",
         "40 01 02 03 FF 00 FF",
         {ELG_STOP_TERMINATOR, 2, 12},
         {ELG_STOP_TERMINATOR, 0, 14}},
        {"run out", "40 01 02 03", {ELG_STOP_END_OF_DATA, 2, 12}, {ELG_STOP_END_OF_DATA, 0, 12}},
        {"damaged",
         "00 01 02 03 B1 00 0A C3",
         {ELG_STOP_DAMAGED, 1, 12},
         {ELG_STOP_DAMAGED, 1, 15}},
        {"cut off", "00 01 02", {ELG_STOP_DAMAGED, 0, 8}, {ELG_STOP_DAMAGED, 0, 9}},
    };
    for (const Case& c : cases) {
        const Bytes file = concat({short_header(32, 2, 2), hex(c.payload)});
        const Decoded d = decode(file, {ELG_BGRA, 0, 0}, 8);
        ASSERT_EQ(d.status, ELG_OK) << c.what;
        const elg_plane_report* got[] = {&d.report.color, &d.report.alpha};
        const elg_plane_report* want[] = {&c.color, &c.alpha};
        for (int plane = 0; plane < 2; ++plane) {
            EXPECT_EQ(got[plane]->stop, want[plane]->stop) << c.what << " plane " << plane;
            EXPECT_EQ(got[plane]->decoded, want[plane]->decoded) << c.what << " plane " << plane;
            EXPECT_EQ(got[plane]->stop_offset, want[plane]->stop_offset)
                << c.what << " plane " << plane;
        }
    }
    // A 24-bit image has no alpha plane to report.
    const Decoded d = decode(concat({short_header(24, 2, 2), hex("42 01 02 03")}), {}, 8);
    // A plane that does not exist counts as full, with zero pixels and offset zero, so a caller
    // checking for early stops sees none.
    EXPECT_EQ(d.report.alpha.stop, ELG_STOP_FULL);
    EXPECT_EQ(d.report.alpha.decoded, 0u);
    EXPECT_EQ(d.report.alpha.stop_offset, 0u);
}

TEST(ElgApi, PixelsNoCodeReachesAreZeroWhateverTheBufferHeld) {
    // The colour stream writes one pixel and ends at FF, the 00 after it is passed over, and 00 7F
    // gives one alpha value. The other three pixels must come out as zero in all four bytes,
    // although the helper filled the buffer with 0xAA.
    const Bytes file = concat({short_header(32, 2, 2), hex("00 01 02 03 FF 00 00 7F")});
    const Decoded d = decode(file, {ELG_RGBA, 0, 0}, 8);
    EXPECT_EQ(to_hex(d.pixels), "03 02 01 7F 00 00 00 00 00 00 00 00 00 00 00 00");
}

// Each failing case departs from a valid call in one respect, so its status can only come from
// that check.
TEST(ElgApi, BuffersLimitsAndArgumentsAreCheckedBeforeAnythingIsWritten) {
    const Bytes file = concat({short_header(32, 4, 4), payload_4x4});
    // The third option is the largest number of pixels accepted; zero sets no limit.
    const elg_decode_options plain{ELG_BGRA, 0, 0};
    struct Case {
        const char* what;
        elg_decode_options options;
        std::size_t stride, short_pixels, short_work;
        elg_status status;
    };
    // The image is 4 x 4, so a row needs 16 bytes and the limit is compared with 16 pixels. With a
    // stride of 20 the pixels need 20 * 3 + 16 = 76 bytes, and 75 must be refused.
    const Case cases[] = {
        {"exact buffers", plain, 16, 0, 0, ELG_OK},
        {"stride one byte short", plain, 15, 0, 0, ELG_BUFFER_TOO_SMALL},
        {"pixels one byte short", plain, 16, 1, 0, ELG_BUFFER_TOO_SMALL},
        {"padded pixels one byte short", plain, 20, 1, 0, ELG_BUFFER_TOO_SMALL},
        {"work one byte short", plain, 16, 0, 1, ELG_BUFFER_TOO_SMALL},
        {"padded work one byte short", plain, 20, 0, 1, ELG_BUFFER_TOO_SMALL},
        {"limit one below the image", {ELG_BGRA, 0, 15}, 16, 0, 0, ELG_TOO_LARGE},
        {"limit at the image", {ELG_BGRA, 0, 16}, 16, 0, 0, ELG_OK},
        {"unknown layout", {elg_layout(2), 0, 0}, 16, 0, 0, ELG_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(file, c.options, c.stride, c.short_pixels, c.short_work);
        EXPECT_EQ(d.status, c.status) << c.what;
        // A refused call must leave the caller's pixels exactly as they were.
        if (c.status != ELG_OK) {
            EXPECT_EQ(d.pixels, Bytes(d.pixels.size(), untouched)) << c.what;
        }
    }
    const Bytes exact(file.begin(), file.end());
    Bytes pixels(64), work(16);
    // The sizes passed are large enough, so the null pointer is the only thing wrong in this call
    // and the next. The null options are allowed and select the defaults.
    EXPECT_EQ(
        elg_decode(exact.data(), exact.size(), nullptr, nullptr, 64, 16, work.data(), 16, nullptr),
        ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_decode(exact.data(), exact.size(), nullptr, pixels.data(), 64, 16, nullptr, 16,
                         nullptr),
              ELG_INVALID_ARGUMENT);
    // Seven bytes are one short of the short header, so the status that elg_read_info would give
    // comes back from elg_decode.
    EXPECT_EQ(elg_decode(exact.data(), 7, nullptr, pixels.data(), 64, 16, work.data(), 16, nullptr),
              ELG_TRUNCATED_HEADER);
    // The work a tight image needs is its alpha plane; a 24-bit one needs none.
    elg_info info{};
    ASSERT_EQ(elg_read_info(exact.data(), exact.size(), &info), ELG_OK);
    EXPECT_EQ(elg_work_size(&info, nullptr, 16), 16u);
    // The work size is computed from the struct alone, so changing its depth is enough to ask
    // about a 24-bit image.
    info.depth = 24;
    EXPECT_EQ(elg_work_size(&info, nullptr, 16), 0u);
    EXPECT_EQ(elg_work_size(nullptr, nullptr, 16), 0u);
}

// With one side zero there is nothing to write, so null buffers and a stride of 0 are accepted.
// The header must still be readable, and the report is filled in: a plane of no pixels counts as
// full.
TEST(ElgApi, EmptyImagesNeedNoBuffers) {
    for (const Bytes& file : {short_header(32, 0, 7), short_header(24, 9, 0)}) {
        elg_report report;
        EXPECT_EQ(elg_decode(file.data(), file.size(), nullptr, nullptr, 0, 0, nullptr, 0, &report),
                  ELG_OK);
        EXPECT_EQ(report.color.stop, ELG_STOP_FULL);
    }
}

}  // namespace
