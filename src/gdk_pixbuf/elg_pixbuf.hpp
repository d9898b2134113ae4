#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

#include "elg/elg.h"

// The most pixels the loader decodes: 2^27, 16384 x 8192 say. The pixbuf then takes 512 MiB at
// most and the alpha plane 128 MiB, whatever size a hostile header gives.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 27;

enum class HeaderCheck {
    need_more,  // the header is not complete yet
    loadable,   // the header is read: a size the loader takes
    failed,     // the file can never load: *error says why
};

// Reads the header at the start of `file` into `info`. `complete`: the file has no more bytes,
// so that a short header fails instead of waiting for more.
HeaderCheck check_header(std::span<const std::uint8_t> file, bool complete, elg_info& info,
                         GError** error);

// The image of a whole ELG file: RGBA for a 32-bit image, RGB for a 24-bit one, the pixels
// rastify gives. Null with *error set when it cannot load.
GdkPixbuf* pixbuf_from_elg(std::span<const std::uint8_t> file, GError** error);
