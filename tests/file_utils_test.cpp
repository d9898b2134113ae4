#include "cli/file_utils.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/files.hpp"

namespace {

// A pipe hands data over in pieces of at most its buffer size, so a single read() gets a part.
TEST(ReadFull, CollectsShortReadsAndStopsAtTheEnd) {
    for (const std::size_t sent : {std::size_t{300000}, std::size_t{1000}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        Bytes data(sent);
        for (std::size_t i = 0; i < sent; ++i)
            data[i] = std::uint8_t(i * 13);
        std::thread writer([&] {
            EXPECT_EQ(write_full(ends[1], data).size, sent);
            close(ends[1]);
        });
        Bytes got(300000, 0);
        const IoResult r = read_full(ends[0], got);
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

TEST(FileLength, GivesTheWholeSizeWithoutMovingThePosition) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "empty", {});
    write_file(dir / "ten", hex("00 01 02 03 04 05 06 07 08 09"));
    const int empty = open((dir / "empty").c_str(), O_RDONLY);
    EXPECT_EQ(file_length(empty).size, 0u);
    close(empty);

    const int fd = open((dir / "ten").c_str(), O_RDONLY);
    std::uint8_t first[4];
    ASSERT_EQ(read_full(fd, first).size, 4u);
    EXPECT_EQ(file_length(fd).size, 10u);
    std::uint8_t next = 0;
    ASSERT_EQ(read_full(fd, std::span(&next, 1)).size, 1u);
    EXPECT_EQ(next, 4);  // the read goes on where it stopped
    close(fd);
    EXPECT_EQ(file_length(fd).error, EBADF);  // a failed query is no length of 0
    fs::remove_all(dir);
}

}  // namespace
