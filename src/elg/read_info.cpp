/*
 * Checks the caller's pointers around read_header; the info is filled even when the status is an
 * error.
 */
#include "elg/elg.h"
#include "elg/read_header.hpp"

elg_status elg_read_info(const void* data, size_t size, elg_info* info) {
    if (info == nullptr) return ELG_INVALID_ARGUMENT;
    *info = {};
    if (data == nullptr && size != 0) return ELG_INVALID_ARGUMENT;
    const MemoryHeader h = read_header({static_cast<const std::uint8_t*>(data), size});
    *info = h.info;
    return h.status;
}
