#include "bmp/save_bitmap.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/file_utils.hpp"
#include "imageio/bmp_headers.hpp"

namespace {

constexpr int owner_read_write = 0600;

#ifdef _WIN32
// Windows' C runtime follows no links: the full path is the file that the path names.
char* realpath(const char* path, char* resolved) {
    return _fullpath(resolved, path, _MAX_PATH);
}
#endif

// Removes what was written: the regular file that the path, links followed, still names. When
// the path is a link, the file it leads to is removed and the link stays. A device or pipe
// named as the output is never removed, and neither is a file put in the output's place.
[[noreturn]] void fail_write(const std::string& path, const struct stat& opened, int error) {
    std::fprintf(stderr, "Could not write %s (%s)\n", path.c_str(), std::strerror(error));
    char* target = S_ISREG(opened.st_mode) ? realpath(path.c_str(), nullptr) : nullptr;
    struct stat named {};
    if (target != nullptr && stat(target, &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlink(target);
    }
    std::free(target);
    std::exit(-1);
}

}  // namespace

void save_bitmap(const std::string& path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                 std::uint32_t height, std::uint32_t bytes_per_pixel) {
    const BitmapHeaders headers = bitmap_headers(pixels.size(), width, height, bytes_per_pixel);
    const int fd = open_checked(path, O_WRONLY | O_CREAT | O_TRUNC | binary_mode, owner_read_write);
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
