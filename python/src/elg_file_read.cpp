#include "elg_file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "elg/elg.h"

namespace {

constexpr std::size_t first_read = 65536;

// A device that gives bytes without end (or a whole disk's): not a terminal.
bool endless(int fd, mode_t mode) {
    return S_ISBLK(mode) || (S_ISCHR(mode) && !::isatty(fd));
}

}  // namespace

bool reserve(Scratch& scratch, std::size_t size) {
    if (size <= scratch.size && scratch.data != nullptr) return true;
    void* larger = std::realloc(scratch.data, size ? size : 1);
    if (larger == nullptr) return false;
    scratch.data = larger;
    scratch.size = size;
    return true;
}

void release(Scratch& scratch) {
    std::free(scratch.data);
    scratch = Scratch{};
}

std::uint64_t elg_bytes_needed(const void* data, std::size_t size) {
    const std::size_t header = elg_header_size(data, size);
    if (header == 0) return 0;
    if (header == SIZE_MAX) return size;  // no more bytes make it an ELG header
    elg_info info{};
    if (elg_read_info(data, size, &info) != ELG_OK) return size;
    return header + elg_payload_bound(info.width, info.height, info.depth);
}

bool elg_beyond_limit(const void* data, std::size_t size, std::uint64_t max_pixels) {
    elg_info info{};
    return max_pixels != 0 && elg_read_info(data, size, &info) == ELG_OK &&
           std::uint64_t{info.width} * info.height > max_pixels;
}

FileRead read_elg_file(const char* path, Scratch& scratch, std::uint64_t max_pixels,
                       bool may_wait) {
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | (may_wait ? 0 : O_NONBLOCK));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {0, errno};
    struct stat status {};
    int error = ::fstat(fd, &status) != 0 ? errno : 0;
    if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
    if (error == 0 && endless(fd, status.st_mode)) error = ENODEV;
    if (error == 0 && !may_wait && !S_ISREG(status.st_mode)) error = EAGAIN;
    // A regular file's size spares a read past its end; the file may still grow meanwhile.
    const std::uint64_t known = S_ISREG(status.st_mode) ? std::uint64_t(status.st_size) + 1 : 0;
    std::size_t size = 0;
    std::uint64_t want = known != 0 ? std::min<std::uint64_t>(known, first_read) : first_read;
    while (error == 0) {
        if (want > SIZE_MAX / 2 || !reserve(scratch, std::size_t(want))) {
            error = ENOMEM;
            break;
        }
        // Never more than `want`, whatever the buffer kept from an earlier job holds.
        const std::size_t target = std::size_t(want);
        const ssize_t got = ::read(fd, static_cast<char*>(scratch.data) + size, target - size);
        if (got < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        if (got == 0) break;
        size += std::size_t(got);
        if (size < target) continue;
        const std::uint64_t needed = elg_bytes_needed(scratch.data, size);
        if (needed != 0 && (size >= needed || elg_beyond_limit(scratch.data, size, max_pixels))) {
            break;
        }
        // Grown by doubling, never past what can matter: a header that claims the largest
        // sides takes memory only as its file delivers bytes.
        want = std::uint64_t(size) * 2;
        if (needed != 0) want = std::min(want, needed);
        if (known > size) want = std::min(want, std::max<std::uint64_t>(known, size + 1));
    }
    ::close(fd);
    return {error == 0 ? size : 0, error};
}
