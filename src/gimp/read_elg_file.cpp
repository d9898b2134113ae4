#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "elg/elg.h"
#include "gimp/elg_layer.hpp"

namespace {

constexpr std::size_t first_look = 4096;
constexpr std::size_t block = std::size_t{1} << 20;

// Appends up to `want` bytes read from `fd` to `file`: the bytes read (0 at the end of the
// file), or -1 with errno set.
long read_more(int fd, std::vector<std::uint8_t>& file, std::size_t want) {
    const std::size_t at = file.size();
    file.resize(at + want);
    for (;;) {
        const ssize_t got = ::read(fd, file.data() + at, want);
        if (got < 0 && errno == EINTR) continue;
        file.resize(at + std::size_t(std::max<ssize_t>(got, 0)));
        return long(got);
    }
}

std::string read_error() {
    return std::string("could not read the file (") + std::strerror(errno) + ")";
}

}  // namespace

std::string read_elg_file(int fd, std::vector<std::uint8_t>& file) {
    file.clear();
    try {
        // The header first, as far as its chunk list goes; then the payload, up to the bound.
        // elg_header_size is 0 while more bytes may complete the header.
        while (elg_header_size(file.data(), file.size()) == 0) {
            if (file.size() >= most_header_bytes) {
                file.clear();
                return "chunk list longer than 16 MiB";
            }
            const std::size_t want =
                std::min(std::max(first_look, file.size()), most_header_bytes - file.size());
            const long got = read_more(fd, file, want);
            if (got < 0) return read_error();
            if (got == 0) return {};  // what there is: the header's check tells what is wrong
        }
        elg_info info{};
        if (elg_read_info(file.data(), file.size(), &info) != ELG_OK ||
            std::uint64_t{info.width} * info.height > most_layer_pixels)
            return {};  // nothing more to read for a file that cannot load
        const std::uint64_t limit =
            info.payload_offset + elg_payload_bound(info.width, info.height, info.depth);
        while (file.size() < limit) {
            const long got = read_more(
                fd, file, std::size_t(std::min<std::uint64_t>(limit - file.size(), block)));
            if (got < 0) return read_error();
            if (got == 0) break;
        }
    } catch (const std::bad_alloc&) {
        file.clear();
        return "not enough memory to read the file";
    }
    return {};
}
