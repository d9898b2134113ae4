/*
 * Checks read_full, write_full and file_length on real descriptors. Pipes make transfers arrive in
 * parts, unusable descriptors provoke errors, and a sparse file gives a length beyond 32 bits.
 * Each call answers with a size and an error code, where 0 means success, and the tests look at
 * both so that a failure is not taken for an empty file.
 */
#include "cli/file_utils.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/files.hpp"

namespace {

// On both systems ends[0] is for reading and ends[1] for writing.
int make_pipe(int ends[2]) {
#ifdef _WIN32
    return _pipe(ends, 65536, binary_mode);
#else
    return pipe(ends);
#endif
}

// A pipe hands data over in pieces of at most its buffer size, so a single read() gets a part.
TEST(ReadFull, CollectsShortReadsAndStopsAtTheEnd) {
    // 300000 bytes exceed a usual pipe buffer of 65536, so both sides must loop; 1000 bytes leave
    // the target partly unfilled, so reading must stop at the end of the data.
    for (const std::size_t sent : {std::size_t{300000}, std::size_t{1000}}) {
        int ends[2];
        ASSERT_EQ(make_pipe(ends), 0);
        Bytes data(sent);
        for (std::size_t i = 0; i < sent; ++i)
            data[i] = std::uint8_t(i * 13);
        // Writing needs its own thread: once the pipe is full, write_full blocks until somebody
        // reads.
        std::thread writer([&] {
            EXPECT_EQ(write_full(ends[1], data).size, sent);
            // Closing the write end is what lets the reader see the end; with 1000 bytes sent it
            // would otherwise wait for good.
            close(ends[1]);
        });
        Bytes got(300000, 0);
        const IoResult r = read_full(ends[0], got);
        // Joined before the ASSERT below, which may return from the test.
        writer.join();
        close(ends[0]);
        EXPECT_EQ(r.error, 0);
        ASSERT_EQ(r.size, sent);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    }
}

TEST(ReadFull, ReportsTheErrorOfAFailedRead) {
    Bytes got(10);
    const IoResult r = read_full(-1, got);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.error, EBADF);
}

TEST(WriteFull, ReportsTheErrorOfAFailedWrite) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "read-only", hex("00 01"));
    // The descriptor is valid but not open for writing, which gives EBADF and must leave the
    // file's bytes alone.
    const int fd = open_path(dir / "read-only", O_RDONLY);
    const IoResult r = write_full(fd, hex("07 08 09"));
    close(fd);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.error, EBADF);
    EXPECT_EQ(read_file(dir / "read-only"), hex("00 01"));
    fs::remove_all(dir);
}

TEST(FileLength, GivesTheWholeSizeWithoutMovingThePosition) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "empty", {});
    write_file(dir / "ten", hex("00 01 02 03 04 05 06 07 08 09"));
    const int empty = open_path(dir / "empty", O_RDONLY);
    EXPECT_EQ(file_length(empty).size, 0u);
    close(empty);

    const int fd = open_path(dir / "ten", O_RDONLY);
    std::uint8_t first[4];
    ASSERT_EQ(read_full(fd, first).size, 4u);
    EXPECT_EQ(file_length(fd).size, 10u);
    std::uint8_t next = 0;
    ASSERT_EQ(read_full(fd, std::span(&next, 1)).size, 1u);
    EXPECT_EQ(next, 4);  // the read goes on where it stopped
    // The descriptor is closed on purpose and queried again below. Nothing may open a file in
    // between, since it could get the same number.
    close(fd);
#ifdef _WIN32
    const bool sets_errno = !under_wine();  // Wine's C runtime fails the query but sets no errno
#else
    const bool sets_errno = true;
#endif
    if (sets_errno) {
        EXPECT_EQ(file_length(fd).error, EBADF);  // a failed query is no length of 0
    }
    fs::remove_all(dir);
}

TEST(FileLength, CountsPastFourGibibytes) {
    const fs::path dir = make_temp_dir();
    // This is 5368709120, so the length is one more; cut to 32 bits it would read 1073741825.
    const std::uint64_t beyond = std::uint64_t{5} << 30;  // a sparse file: one byte written there
    const int out = open_path(dir / "big", O_WRONLY | O_CREAT);
    ASSERT_EQ(std::uint64_t(lseek(out, off_t(beyond), SEEK_SET)), beyond);
    ASSERT_EQ(write_full(out, hex("2A")).error, 0);
    close(out);
    const int fd = open_path(dir / "big", O_RDONLY);
    EXPECT_EQ(file_length(fd).size, beyond + 1);
    close(fd);
    fs::remove_all(dir);
}

}  // namespace
