#include "bmp/save_bitmap.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/file_utils.hpp"

namespace {

constexpr std::uint32_t info_header_size = 40;
constexpr int owner_read_write = 0600;

using BitmapHeaders = std::array<std::uint8_t, bitmap_header_size>;

void put16(BitmapHeaders& h, std::size_t at, std::uint32_t value) {
    h[at] = static_cast<std::uint8_t>(value);
    h[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(BitmapHeaders& h, std::size_t at, std::uint32_t value) {
    put16(h, at, value & 0xFFFF);
    put16(h, at + 2, value >> 16);
}

BitmapHeaders bitmap_headers(std::uint64_t length, std::uint32_t width, std::uint32_t height,
                             std::uint32_t bytes_per_pixel) {
    BitmapHeaders h{};  // every field not set below is 0
    h[0] = 'B';
    h[1] = 'M';
    put32(h, 2, static_cast<std::uint32_t>(length + bitmap_header_size));  // bfSize
    put32(h, 10, bitmap_header_size);                                      // bfOffBits
    put32(h, 14, info_header_size);                                        // biSize
    put32(h, 18, width);                                                   // biWidth
    put32(h, 22, height);               // biHeight, positive: the bottom row comes first
    put16(h, 26, 1);                    // biPlanes
    put16(h, 28, 8 * bytes_per_pixel);  // biBitCount; biCompression 0 is BI_RGB
    return h;
}

// Removes what was written, but only a regular file that is still the one we opened: a device
// or pipe named as the output is never removed.
[[noreturn]] void fail_write(const std::string& path, const struct stat& opened, int error) {
    std::fprintf(stderr, "Could not write %s (%s)\n", path.c_str(), std::strerror(error));
    struct stat named {};
    if (S_ISREG(opened.st_mode) && lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
    std::exit(-1);
}

}  // namespace

void save_bitmap(const std::string& path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                 std::uint32_t height, std::uint32_t bytes_per_pixel) {
    const BitmapHeaders headers = bitmap_headers(pixels.size(), width, height, bytes_per_pixel);
    const int fd = open_checked(path, O_WRONLY | O_CREAT | O_TRUNC, owner_read_write);
    struct stat opened {};  // a failed query leaves a mode that is not a regular file's
    fstat(fd, &opened);
    IoResult put = write_full(fd, headers);
    if (put.error == 0) put = write_full(fd, pixels);
    if (put.error != 0) {
        close(fd);
        fail_write(path, opened, put.error);
    }
    if (close(fd) != 0) fail_write(path, opened, errno);
}
