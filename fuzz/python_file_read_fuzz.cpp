// The Python package's reader of ELG files by path (python/src/elg_file_read.cpp): from a file
// that holds any bytes, it reads no more than the first read or what the image can need, and
// the bytes it reads decode to the same pixels and report as the whole file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "elg_file_read.hpp"

namespace {

constexpr std::uint64_t most_pixels = std::uint64_t{1} << 18;  // beyond, only the read is checked
constexpr std::size_t first_read = 65536;

struct Decoded {
    elg_status status;
    std::vector<std::uint8_t> pixels;
    elg_report report;
};

Decoded decode(const std::uint8_t* data, std::size_t size) {
    Decoded d{ELG_OK, {}, {}};
    elg_info info{};
    d.status = elg_read_info(data, size, &info);
    if (d.status != ELG_OK) return d;
    const std::size_t stride = std::size_t{info.width} * 4;
    d.pixels.resize(stride * info.height);
    std::vector<std::uint8_t> work(elg_work_size(&info, nullptr, stride));
    d.status = elg_decode(data, size, nullptr, d.pixels.data(), d.pixels.size(), stride,
                          work.data(), work.size(), &d.report);
    return d;
}

bool same(const elg_plane_report& a, const elg_plane_report& b) {
    return a.stop == b.stop && a.decoded == b.decoded && a.stop_offset == b.stop_offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("python_file_read_fuzz", 0);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Scratch scratch;
    const FileRead read = read_elg_file(path.c_str(), scratch, most_pixels, true);
    if (read.error != 0 || read.size > size) std::abort();
    const auto* bytes = static_cast<const std::uint8_t*>(scratch.data);
    if (read.size != 0 && !std::equal(bytes, bytes + read.size, data)) std::abort();
    // Short of the whole file only where what can matter is read, or the sides pass the limit.
    if (read.size < size && read.size < first_read) std::abort();
    const std::uint64_t needed = read.size ? elg_bytes_needed(bytes, read.size) : 0;
    const bool beyond = read.size && elg_beyond_limit(bytes, read.size, most_pixels);
    if (read.size < size && !beyond && (needed == 0 || read.size < needed)) std::abort();
    // Grown by doubling while the header is incomplete: at most twice what can matter.
    if (read.size > std::max<std::uint64_t>(2 * needed, first_read) && read.size < size) {
        std::abort();
    }
    if (!beyond) {
        const Decoded whole = decode(data, size);
        const Decoded part = decode(bytes, read.size);
        if (whole.status != part.status || whole.pixels != part.pixels ||
            !same(whole.report.color, part.report.color) ||
            !same(whole.report.alpha, part.report.alpha)) {
            std::abort();
        }
    }
    release(scratch);
    return 0;
}
