#include "imageio/io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// Linux moves at most about 2 GiB a call; asking for less keeps every count well inside ssize_t.
constexpr std::size_t largest_call = std::size_t{1} << 30;
constexpr std::size_t first_read = std::size_t{1} << 16;

}  // namespace

IoResult read_full(int fd, std::span<std::uint8_t> buffer, StopCheck stop) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t want = std::min(buffer.size() - done, largest_call);
        const auto got = read(fd, buffer.data() + done, want);
        if (got < 0) {
            if (errno == EINTR && (stop == nullptr || !stop())) continue;
            return {done, errno};
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return {done, 0};
}

IoResult write_full(int fd, std::span<const std::uint8_t> bytes, StopCheck stop) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(bytes.size() - done, largest_call);
        const auto put = write(fd, bytes.data() + done, want);
        if (put < 0) {
            if (errno == EINTR && (stop == nullptr || !stop())) continue;
            return {done, errno};
        }
        if (put == 0) return {done, EIO};  // no progress and no error: give up rather than spin
        done += static_cast<std::size_t>(put);
    }
    return {done, 0};
}

bool is_device(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
#ifdef S_ISBLK
    if (S_ISBLK(status.st_mode)) return true;
#endif
    return S_ISCHR(status.st_mode) && !isatty(fd);
}

int read_all(int fd, std::vector<std::uint8_t>& out, StopCheck stop, std::uint64_t limit) {
    struct stat status {};
    std::size_t size = out.size();
    if (size >= limit) return 0;
    // A regular file is read in one go; a pipe grows the buffer as the bytes arrive.
    std::size_t expected = size + first_read;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0) {
        // What is left from the descriptor's offset, which the bytes in `out` were read up to.
        const off_t at = lseek(fd, 0, SEEK_CUR);
        const auto left =
            static_cast<std::uint64_t>(status.st_size) -
            std::min<std::uint64_t>(at > 0 ? std::uint64_t(at) : 0, std::uint64_t(status.st_size));
        if (left < std::numeric_limits<std::size_t>::max() - size - 1)
            expected = size + static_cast<std::size_t>(left) + 1;
    }
    // No more than the limit, which need not fit a size_t.
    const std::size_t most = limit < std::numeric_limits<std::size_t>::max()
                                 ? static_cast<std::size_t>(limit)
                                 : std::numeric_limits<std::size_t>::max();
    expected = std::min(expected, most);
    try {
        for (;;) {
            if (out.size() - size == 0) {
                if (out.size() >= most) break;
                out.resize(std::min(std::max(expected, out.size() * 2), most));
            }
            const IoResult got = read_full(fd, std::span(out).subspan(size), stop);
            size += got.size;
            if (got.error != 0) {
                out.resize(size);
                return got.error;
            }
            if (size < out.size()) break;
        }
        out.resize(size);
    } catch (const std::bad_alloc&) {
        out = {};
        return ENOMEM;
    }
    return 0;
}
