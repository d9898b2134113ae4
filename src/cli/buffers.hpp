#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A block of memory that the driver owns from its allocation to the end of the run.
struct Buffer {
    std::uint8_t* data;
    std::size_t size;      // bytes in use; may shrink below the capacity after allocation
    std::size_t capacity;  // bytes allocated
};

// A zero-filled buffer of `size` bytes, or one whose `data` is null when memory runs out.
// A size of 0 gives an empty buffer that needs no memory.
Buffer allocate_buffer(std::size_t size);

void free_buffer(Buffer& buffer);

inline std::span<std::uint8_t> bytes_of(const Buffer& buffer) {
    return {buffer.data, buffer.size};
}
