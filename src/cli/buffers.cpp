#include "cli/buffers.hpp"

#include <cstdlib>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define RASTIFY_HAVE_MMAP 1
#elif defined(_WIN32)
#include <windows.h>
#define RASTIFY_HAVE_VIRTUAL_ALLOC 1
#endif

namespace {

// A non-null address for empty buffers, so that a null `data` always means "out of memory".
std::uint8_t empty_block[1];

#ifdef RASTIFY_HAVE_MMAP
// Large buffers are mapped whole, aligned to the 2 MiB of a huge page and marked for huge
// pages: a 4096 x 4096 run then takes a few hundred page faults instead of tens of thousands.
// Anonymous mappings start zeroed, so they need no pass of their own.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t mapped_from = 2 * huge_page;

std::size_t mapped_size(std::size_t size) {
    return (size + huge_page - 1) & ~(huge_page - 1);
}

std::uint8_t* map_huge(std::size_t size) {
    const std::size_t length = mapped_size(size);
    void* raw = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    // Keep the aligned part and give back what lies before and after it.
    auto* base = static_cast<std::uint8_t*>(raw);
    const std::size_t offset =
        (huge_page - reinterpret_cast<std::uintptr_t>(base) % huge_page) % huge_page;
    if (offset != 0) munmap(base, offset);
    if (huge_page - offset != 0) munmap(base + offset + length, huge_page - offset);
    std::uint8_t* aligned = base + offset;
#ifdef MADV_HUGEPAGE
    madvise(aligned, length, MADV_HUGEPAGE);  // only advice: without it the pages are small
#endif
    return aligned;
}
#endif

#ifdef RASTIFY_HAVE_VIRTUAL_ALLOC
// Windows has no mmap: large buffers are committed pages straight from the system, which start
// zeroed as well, so they need no pass of their own whatever the C runtime's heap does.
constexpr std::size_t committed_from = std::size_t{4} << 20;
#endif

}  // namespace

Buffer allocate_buffer(std::size_t size) {
    if (size == 0) return {empty_block, 0, 0};
#ifdef RASTIFY_HAVE_MMAP
    if (size >= mapped_from) return {map_huge(size), size, size};
#endif
#ifdef RASTIFY_HAVE_VIRTUAL_ALLOC
    if (size >= committed_from) {
        void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        return {static_cast<std::uint8_t*>(pages), size, size};
    }
#endif
    // calloc takes large blocks straight from the kernel, already zero, without a pass over them.
    return {static_cast<std::uint8_t*>(std::calloc(size, 1)), size, size};
}

void free_buffer(Buffer& buffer) {
    if (buffer.capacity != 0 && buffer.data != nullptr) {
#ifdef RASTIFY_HAVE_MMAP
        if (buffer.capacity >= mapped_from) {
            munmap(buffer.data, mapped_size(buffer.capacity));
        } else {
            std::free(buffer.data);
        }
#elif defined(RASTIFY_HAVE_VIRTUAL_ALLOC)
        if (buffer.capacity >= committed_from) {
            VirtualFree(buffer.data, 0, MEM_RELEASE);
        } else {
            std::free(buffer.data);
        }
#else
        std::free(buffer.data);
#endif
    }
    buffer = {nullptr, 0, 0};
}
