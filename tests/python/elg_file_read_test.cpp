// The Python package's reader of ELG files by path (python/src/elg_file_read.cpp): as far as the
// image can need and no further, devices and folders refused, a FIFO never waited for when the
// caller may not wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "elg_file_read.hpp"

namespace {

// A short header of a 32-bit `width` x `height` image, one terminator for each plane.
std::vector<std::uint8_t> small_file(std::uint16_t width, std::uint16_t height) {
    return {'E',
            'L',
            'G',
            32,
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            0xFF,
            0x00,
            0xFF};
}

std::string temporary(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "." + std::to_string(getpid())))
        .string();
}

}  // namespace

TEST(ElgFileRead, AHugeFileIsReadAsFarAsItsImageCanNeed) {
    const std::string path = temporary("huge.elg");
    Scratch scratch;
    // A first read of 64 KiB, then only what the payload of the image's sides can need.
    for (const std::uint16_t side : {16, 200}) {
        const auto head = small_file(side, side);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(head.data(), 1, head.size(), file);
        std::fclose(file);
        ASSERT_EQ(truncate(path.c_str(), off_t{4} << 30), 0);  // sparse: 4 GiB of zeros after it
        const FileRead read = read_elg_file(path.c_str(), scratch, 0, true);
        const std::uint64_t needed = 8 + elg_payload_bound(side, side, 32);
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.size, std::max<std::uint64_t>(needed, 65536)) << side;
        EXPECT_LE(scratch.size, std::max<std::uint64_t>(needed, 65536)) << side;
        // Sides above the limit: the header alone is worth reading (the first read's bytes).
        EXPECT_EQ(read_elg_file(path.c_str(), scratch, 100, true).size, 65536u);
    }
    release(scratch);
    std::remove(path.c_str());
}

TEST(ElgFileRead, BytesNeededFollowTheHeaderAndTheSides) {
    const auto file = small_file(3, 2);
    for (std::size_t size = 0; size < 8; ++size)  // the fixed header is not all there
        EXPECT_EQ(elg_bytes_needed(file.data(), size), 0u) << size;
    EXPECT_EQ(elg_bytes_needed(file.data(), 8), 8 + elg_payload_bound(3, 2, 32));
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    EXPECT_EQ(elg_bytes_needed(png, sizeof png), sizeof png);  // nothing more makes it ELG
}

TEST(ElgFileRead, DevicesAndFoldersAreRefusedAndAFifoIsNeverWaitedForUnlessAllowed) {
    Scratch scratch;
    EXPECT_EQ(read_elg_file("/dev/zero", scratch, 0, true).error, ENODEV);
    EXPECT_EQ(read_elg_file("/", scratch, 0, true).error, EISDIR);
    EXPECT_EQ(read_elg_file("/no/such/file.elg", scratch, 0, true).error, ENOENT);
    const std::string fifo = temporary("fifo.elg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_elg_file(fifo.c_str(), scratch, 0, false).error, EAGAIN);  // no writer
    release(scratch);
    std::remove(fifo.c_str());
}
