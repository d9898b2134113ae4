/*
 * Checks read_elg_header against small files built byte by byte. A helper writes the bytes to a
 * temporary file, reads the header through a descriptor and notes where that descriptor stands, so
 * tests can compare both the parsed fields and the position. Tables of cases cover the short
 * header, the two long forms and the chunk list that follows form 2, including lists cut off or
 * damaged. The remaining tests cover the outcomes that yield no header: unsupported type,
 * truncated file and failed read.
 */
#include "elg/elg_header.hpp"

#include <gtest/gtest.h>

#include "support/elg_files.hpp"
#include "support/files.hpp"

namespace {

struct Read {
    HeaderResult result;
    std::uint64_t position;  // where the file was left
};

// The position has to be taken before close(), and the result is kept by value, so the file can be
// removed before the caller checks anything.
Read read_header_of(const Bytes& file) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "in.elg", file);
    const int fd = open_path(dir / "in.elg", O_RDONLY);
    Read r{read_elg_header(fd), 0};
    r.position = std::uint64_t(lseek(fd, 0, SEEK_CUR));
    close(fd);
    fs::remove_all(dir);
    return r;
}

struct HeaderCase {
    const char* what;
    Bytes file;
    // Values stand in the order payload offset, width, height, depth, aux1, aux2.
    ElgHeader want;
};

TEST(ElgHeader, ReadsEveryFormAndLeavesTheFileAtThePayload) {
    // Numbers are little-endian: 40 01 is 320. Both long headers take 13 bytes but in different
    // order: form 1 has the two aux values before width and height, form 2 after them. A chunk's
    // length counts its own four bytes but not the id, so the chunk 07 with length 9 has 5 body
    // bytes, and the payload starts at 13 + 1 + 9 + 1 = 24, after the closing 00.
    const HeaderCase cases[] = {
        {"short header", hex("00 00 00 20 40 01 F0 00"), {8, 320, 240, 32, 0, 0}},
        {"first three bytes ignored", hex("AB CD EF 20 40 01 F0 00"), {8, 320, 240, 32, 0, 0}},
        {"short header, 24-bit, with payload",
         hex("00 00 00 18 02 00 03 00 FF 01"),
         {8, 2, 3, 24, 0, 0}},
        {"form 1", hex("00 00 00 01 18 0A 00 14 00 80 02 E0 01"), {13, 640, 480, 24, 10, 20}},
        {"form 1 with depth 16 is read", form1_header(16, 5, 6), {13, 5, 6, 16, 0, 0}},
        {"form 2 with one chunk",
         hex("00 00 00 02 20 80 02 E0 01 0A 00 14 00 07 09 00 00 00 AA BB CC DD EE 00 12"),
         {24, 640, 480, 32, 10, 20}},
        {"form 2, empty chunk list",
         concat({form2_header(32, 1, 1), {0x00, 0x55}}),
         {14, 1, 1, 32, 0, 0}},
        {"form 2, a chunk of length 4 has no body",
         concat({form2_header(24, 1, 1), chunk(9, {}), chunk(3, hex("01 02")), {0}}),
         {26, 1, 1, 24, 0, 0}},
        {"width and height 65535 are unsigned",
         short_header(24, 65535, 65535),
         {8, 65535, 65535, 24, 0, 0}},
        {"form 2 with depth 8 is read",
         concat({form2_header(8, 3, 4, 1, 2), {0}}),
         {14, 3, 4, 8, 1, 2}},
    };
    for (const HeaderCase& c : cases) {
        const Read r = read_header_of(c.file);
        ASSERT_EQ(r.result.outcome, HeaderOutcome::read) << c.what;
        const ElgHeader& h = r.result.header;
        EXPECT_EQ(h.payload_offset, c.want.payload_offset) << c.what;
        EXPECT_EQ(h.width, c.want.width) << c.what;
        EXPECT_EQ(h.height, c.want.height) << c.what;
        EXPECT_EQ(h.depth, c.want.depth) << c.what;
        EXPECT_EQ(h.aux1, c.want.aux1) << c.what;
        EXPECT_EQ(h.aux2, c.want.aux2) << c.what;
        // The descriptor must stand exactly at the payload, so that reading can go on from there
        // without another seek.
        EXPECT_EQ(r.position, h.payload_offset) << c.what;
    }
}

// A chunk list that ends for want of bytes, or with a length too small to count its own field,
// leaves the payload empty: its offset is at or past the end of the file.
TEST(ElgHeader, ChunkListsThatMeetTheEndOfTheFileLeaveAnEmptyPayload) {
    const Bytes head = form2_header(32, 2, 2);
    // A length that reaches past the end is still added: 13 + 1 + 32 gives 46 in a file of 20
    // bytes. Lengths 0 and 3 cannot cover their own field, and the offset becomes the file size,
    // 21 and 20. The largest length needs 64 bits: the sum is 4294967309, which 32 bits would wrap
    // to 13, back inside the file.
    const struct {
        const char* what;
        Bytes file;
        std::uint64_t offset;
    } cases[] = {
        {"ends where a chunk id is expected", head, 13},
        {"ends after a whole chunk", concat({head, chunk(1, hex("AA"))}), 19},
        {"ends inside a length field", concat({head, hex("05 09 00")}), 16},
        {"ends right after a chunk id", concat({head, hex("05")}), 14},
        {"length reaches past the end", concat({head, hex("05 20 00 00 00 01 02")}), 46},
        {"length 0 does not count its own field", concat({head, hex("05 00 00 00 00 00 01 02")}),
         21},
        {"length 3 does not count its own field", concat({head, hex("05 03 00 00 00 00 01")}), 20},
        {"largest length", concat({head, hex("05 FF FF FF FF 00")}), 13 + 1 + 4294967295ull},
    };
    for (const auto& c : cases) {
        const Read r = read_header_of(c.file);
        // A broken chunk list is not an error: the outcome is still read, and width keeps its
        // value.
        ASSERT_EQ(r.result.outcome, HeaderOutcome::read) << c.what;
        EXPECT_EQ(r.result.header.payload_offset, c.offset) << c.what;
        EXPECT_GE(r.result.header.payload_offset, c.file.size()) << c.what;
        EXPECT_EQ(r.result.header.width, 2u) << c.what;
    }
}

TEST(ElgHeader, ManyChunksAreAllPassedOver) {
    Bytes file = form2_header(24, 1, 1);
    for (int i = 0; i < 100000; ++i) {
        // The id runs from 1 to 255 and is never 0, which would end the list early.
        const Bytes c = chunk(std::uint8_t(1 + i % 255), {std::uint8_t(i)});
        file.insert(file.end(), c.begin(), c.end());
    }
    file.push_back(0);
    const Read r = read_header_of(file);
    ASSERT_EQ(r.result.outcome, HeaderOutcome::read);
    EXPECT_EQ(r.result.header.payload_offset, file.size());
}

TEST(ElgHeader, UnsupportedTypeBytesAreGivenBackWhateverFollows) {
    for (int type : {0, 3, 8, 16, 255}) {
        // The file stops after the type byte, so the type must be refused before any more of the
        // header is asked for.
        const Read r = read_header_of({0, 0, 0, std::uint8_t(type)});
        EXPECT_EQ(r.result.outcome, HeaderOutcome::unsupported_type) << type;
        EXPECT_EQ(r.result.type_depth, std::uint32_t(type));
    }
}

TEST(ElgHeader, FilesShorterThanTheirHeaderAreTruncated) {
    const Bytes forms[] = {short_header(24, 1, 1), form1_header(32, 1, 1), form2_header(24, 1, 1)};
    for (const Bytes& full : forms) {
        // Tries every proper prefix, starting with the empty file. The full size is left out
        // because a whole form 2 header with nothing after it already counts as read, with an
        // empty payload.
        for (std::size_t size = 0; size < full.size(); ++size) {
            const Read r = read_header_of(Bytes(full.begin(), full.begin() + long(size)));
            EXPECT_EQ(r.result.outcome, HeaderOutcome::truncated) << "size " << size;
        }
    }
}

TEST(ElgHeader, AFailedReadIsReportedWithItsError) {
    const fs::path dir = make_temp_dir();
#ifdef _WIN32
    // Windows opens no folder as a file: a file opened for writing only fails to read instead.
    write_file(dir / "in.elg", short_header(24, 1, 1));
    const int fd = open_path(dir / "in.elg", O_WRONLY);
    const int error = EBADF;
#else
    // POSIX systems let a folder be opened for reading; it is the read that fails, with EISDIR.
    const int fd = open_path(dir, O_RDONLY);
    const int error = EISDIR;
#endif
    const HeaderResult r = read_elg_header(fd);
    close(fd);
    fs::remove_all(dir);
    // The error is carried in the result, so close() and remove_all() above cannot change it
    // through errno.
    EXPECT_EQ(r.outcome, HeaderOutcome::read_failed);
    EXPECT_EQ(r.error, error);
}

}  // namespace
