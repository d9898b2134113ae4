#include "elg_file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "elg/elg.h"

namespace {

// No colour code takes more than 4 bytes a pixel, nor an alpha code 2 a byte; the last code of
// a plane may run past it: a long literal run of 8224 pixels takes 2 + 3 * 8224 bytes, of 8224
// alpha bytes 2 + 8224. The alpha stream starts at most 2 bytes past the colour codes.
constexpr std::uint64_t color_bytes_per_pixel = 4;
constexpr std::uint64_t alpha_bytes_per_pixel = 2;
constexpr std::uint64_t longest_color_code = 2 + 3 * 8224;
constexpr std::uint64_t longest_alpha_code = 2 + 8224;
constexpr std::uint64_t between_planes = 2;

constexpr std::size_t first_read = 65536;

// The bytes of the header with its chunk list in `data`: 0 while they are not all there.
std::uint64_t header_end(const void* data, std::size_t size, bool& refused) {
    refused = false;
    elg_chunk chunk{};
    std::uint64_t at = 0;
    for (;;) {
        const elg_status status = elg_read_chunk(data, size, at, &chunk);
        if (status == ELG_TRUNCATED_HEADER) return 0;
        if (status != ELG_OK) {
            refused = true;
            return size;
        }
        switch (chunk.kind) {
            case ELG_CHUNK: at = chunk.next; continue;
            case ELG_CHUNKS_CUT: return 0;
            // A length too small to count itself ends the list: no byte after it matters.
            case ELG_CHUNKS_BAD_LENGTH: return chunk.offset + 5;
            case ELG_CHUNKS_END: return chunk.next;
            case ELG_CHUNKS_NONE: break;
        }
        elg_info info{};
        elg_read_info(data, size, &info);
        return info.payload_offset;
    }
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
    bool refused = false;
    const std::uint64_t end = header_end(data, size, refused);
    if (end == 0 || refused) return end;
    elg_info info{};
    if (elg_read_info(data, size, &info) != ELG_OK) return std::max<std::uint64_t>(end, size);
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;  // below 2^32
    std::uint64_t payload = color_bytes_per_pixel * pixels + longest_color_code;
    if (info.depth == 32) {
        payload += between_planes + alpha_bytes_per_pixel * pixels + longest_alpha_code;
    }
    return end + payload;
}

bool elg_beyond_limit(const void* data, std::size_t size, std::uint64_t max_pixels) {
    elg_info info{};
    return max_pixels != 0 && elg_read_info(data, size, &info) == ELG_OK &&
           std::uint64_t{info.width} * info.height > max_pixels;
}

bool is_endless_device(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return S_ISBLK(status.st_mode) || (S_ISCHR(status.st_mode) && !::isatty(fd));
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
    if (error == 0 && is_endless_device(fd)) error = ENODEV;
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
