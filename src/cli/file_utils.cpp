#include "cli/file_utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Linux moves at most about 2 GiB a call; asking for less keeps every count well inside ssize_t.
constexpr std::size_t largest_call = std::size_t{1} << 30;

}  // namespace

int open_checked(const std::string& path, int flags, int mode) {
    const int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open %s (%s)\n", path.c_str(), std::strerror(errno));
        std::exit(-1);
    }
    return fd;
}

std::uint64_t file_length(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size < 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

IoResult read_full(int fd, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t want = std::min(buffer.size() - done, largest_call);
        const ssize_t got = read(fd, buffer.data() + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return {done, 0};
}

IoResult write_full(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(bytes.size() - done, largest_call);
        const ssize_t put = write(fd, bytes.data() + done, want);
        if (put < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (put == 0) return {done, EIO};  // no progress and no error: give up rather than spin
        done += static_cast<std::size_t>(put);
    }
    return {done, 0};
}
