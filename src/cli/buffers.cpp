#include "cli/buffers.hpp"

#include <cstdlib>

namespace {

// A non-null address for empty buffers, so that a null `data` always means "out of memory".
std::uint8_t empty_block[1];

}  // namespace

Buffer allocate_buffer(std::size_t size) {
    if (size == 0) return {empty_block, 0};
    // calloc takes large blocks straight from the kernel, already zero, without a pass over them.
    return {static_cast<std::uint8_t*>(std::calloc(size, 1)), size};
}

void free_buffer(Buffer& buffer) {
    if (buffer.size != 0) std::free(buffer.data);
    buffer = {nullptr, 0};
}
