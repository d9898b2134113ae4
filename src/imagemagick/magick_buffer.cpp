/*
 * Keeps each heap block's length equal to its charge on ImageMagick's memory resource, so that the
 * destructor can return exactly that amount.
 */
#include <cstdlib>
#include <cstring>

#include "magick.hpp"

MagickBuffer::~MagickBuffer() {
    if (bytes == nullptr) return;
    std::free(bytes);
    RelinquishMagickResource(MemoryResource, size);
}

bool MagickBuffer::acquire(std::size_t new_size) {
    MagickBuffer fresh;
    if (!fresh.grow(new_size)) return false;
    std::swap(bytes, fresh.bytes);
    std::swap(size, fresh.size);
    return true;
}

bool MagickBuffer::grow(std::size_t new_size) {
    if (new_size <= size) return true;
    // Growing 4096 bytes to 10000 charges 5904; a failed realloc returns that and leaves the old
    // block valid.
    const std::size_t more = new_size - size;
    if (AcquireMagickResource(MemoryResource, more) == MagickFalse) return false;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes, new_size));
    if (grown == nullptr) {
        RelinquishMagickResource(MemoryResource, more);
        return false;
    }
    bytes = grown;
    size = new_size;
    return true;
}
