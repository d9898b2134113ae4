#pragma once

// What a host module (the ImageMagick coder, the libvips module) does with an ELG file beyond
// decoding it: where its header ends, how much of it is worth reading, and the words of a
// stream that ends early. Each rule is one small function, so that it can follow the library
// once the library has it.
#include <cstddef>
#include <cstdint>

#include "elg/elg.h"

namespace host_rules {

// The most pixels a module decodes: 2^27, 16384 x 8192 say, as the other modules. The image
// then takes 512 MiB and its alpha plane 128 MiB at most, whatever size a header claims.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 27;

// The most bytes of a header with its chunk list that a module reads: a longer list is not art
// but a hostile file.
inline constexpr std::size_t max_header_bytes = std::size_t{16} << 20;

// What the first bytes of a file say of its header.
enum class HeaderEnd {
    complete,   // the header and its chunk list are all in the bytes
    need_more,  // the bytes end inside the header or its chunk list
    unreadable  // the bytes can never start an ELG file's header
};

// Whether `data` hold the whole header of an ELG file, its chunk list included.
HeaderEnd header_end(const std::uint8_t* data, std::size_t size);

// The header's bytes, from the file's start to its payload (a form 2 file's chunk list
// included); 0 when the header or its list does not end inside the data.
std::uint64_t header_size(const std::uint8_t* data, std::size_t size);

// The most bytes of a file with this header that its codes can reach: no colour code takes more
// than 4 bytes a pixel and no alpha code more than 2 a byte, but the last code of a plane may
// run past that (a literal run of 8224 pixels takes 24674 bytes). What lies beyond is never
// decoded.
std::uint64_t file_bytes_needed(const elg_info& info);

// The line that tells how a plane's stream ended, "colour plane ran out at byte 12 after 3 of
// 16 pixels", for each plane whose ending is a fault (`plane` 0 colour, 1 alpha); empty (0
// returned) for a plane that ended well or that the image has not. As snprintf.
std::size_t fault_line(const elg_info& info, const elg_report& report, int plane, char* text,
                       std::size_t text_size);

// A 24-bit image is opaque, also where no code reached: alpha 0xFF in every RGBA pixel.
void make_opaque(std::uint8_t* rgba, std::uint64_t pixels);

}  // namespace host_rules
