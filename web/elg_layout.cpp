// The offsets at which elg.js reads and writes the library's records in the module's memory:
// a layout that changed would fail to compile here instead of misreading in JavaScript.
#include <cstddef>

#include "elg/elg.h"

// Everything here is checked at compile time and adds no code or data to the module; the 32-bit
// sizes come first because the offsets below are counted for such a target.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4 && sizeof(int) == 4);
// Four-byte steps run up to chunk_count, and 28 + 4 = 32 is a multiple of 8, so the two payload
// fields follow without a gap, eight bytes apart.
static_assert(sizeof(elg_info) == 48 && offsetof(elg_info, type_depth) == 4 &&
              offsetof(elg_info, depth) == 8 && offsetof(elg_info, width) == 12 &&
              offsetof(elg_info, height) == 16 && offsetof(elg_info, aux1) == 20 &&
              offsetof(elg_info, aux2) == 24 && offsetof(elg_info, chunk_count) == 28 &&
              offsetof(elg_info, payload_offset) == 32 && offsetof(elg_info, payload_size) == 40);
// The total size matters too: it leaves max_pixels 16 - 8 = 8 bytes.
static_assert(sizeof(elg_decode_options) == 16 && offsetof(elg_decode_options, bottom_up) == 4 &&
              offsetof(elg_decode_options, max_pixels) == 8);
// In elg_report, alpha starts at 24, exactly one elg_plane_report in.
static_assert(sizeof(elg_plane_report) == 24 && offsetof(elg_plane_report, decoded) == 8 &&
              offsetof(elg_plane_report, stop_offset) == 16 && offsetof(elg_report, alpha) == 24);
// Nine four-byte slots, 9 * 4 = 36; like_size takes the last, at 32.
static_assert(sizeof(elg_encode_options) == 36 && offsetof(elg_encode_options, bottom_up) == 4 &&
              offsetof(elg_encode_options, depth) == 8 &&
              offsetof(elg_encode_options, level) == 12 &&
              offsetof(elg_encode_options, form) == 16 &&
              offsetof(elg_encode_options, aux1) == 20 &&
              offsetof(elg_encode_options, aux2) == 24 &&
              offsetof(elg_encode_options, like) == 28 &&
              offsetof(elg_encode_options, like_size) == 32);
// From offset onwards the fields lie eight bytes apart, and next ends the record at 40 + 8 = 48.
static_assert(sizeof(elg_chunk) == 48 && offsetof(elg_chunk, id) == 4 &&
              offsetof(elg_chunk, length) == 8 && offsetof(elg_chunk, cut) == 12 &&
              offsetof(elg_chunk, offset) == 16 && offsetof(elg_chunk, body_offset) == 24 &&
              offsetof(elg_chunk, body_size) == 32 && offsetof(elg_chunk, next) == 40);
