/*
 * Grows a byte vector's capacity and asks the kernel, slice by slice, to back the new block's
 * whole pages before anything is written.
 */
#include "imageio/populate_pages.hpp"

#include <algorithm>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {
constexpr std::uintptr_t page = 4096;
// A multiple of `page`, so each step's address stays page-aligned, as madvise requires.
constexpr std::uintptr_t slice = std::uintptr_t{1} << 20;
}  // namespace

void reserve_populated(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.capacity() >= size) return;
    // Emptied first, so that reserve has no old bytes to copy across.
    buffer = {};
    buffer.reserve(size);
#ifdef MADV_POPULATE_WRITE
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Rounded inwards to pages wholly inside the block: start 4112 and size 10000 give 8192 to
    // 12288, one page.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1),
                         end = (start + size) & ~(page - 1);
    // A system without it (Linux before 5.14) refuses: the pages then fault on first use.
    for (std::uintptr_t at = first; at < end; at += slice)
        madvise(reinterpret_cast<void*>(at), std::min(slice, end - at), MADV_POPULATE_WRITE);
#endif
}
