#pragma once

// The limits that the ImageMagick coder and the libvips module hold a file to, beyond the
// library's rules (which both take from libelg: elg_header_size, elg_payload_bound,
// elg_plane_fault_text).
#include <cstddef>
#include <cstdint>

namespace host_limits {

// The most pixels the libvips module decodes, which has no limit of its own: 2^27, 16384 x
// 8192 say, as the other modules. The image then takes 512 MiB and its alpha plane 128 MiB at
// most, whatever size a header claims. ImageMagick's coder is held to ImageMagick's limits.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 27;

// The most bytes of a header with its chunk list that either reads: a longer list is not art
// but a hostile file.
inline constexpr std::size_t max_header_bytes = std::size_t{16} << 20;

// Whether elg_header_size's answer is a header that can be kept: one that ends inside the
// bytes read (0 is incomplete, SIZE_MAX a header no bytes complete).
inline bool header_complete(std::size_t header_size, std::size_t size) {
    return header_size != 0 && header_size <= size;
}

}  // namespace host_limits
