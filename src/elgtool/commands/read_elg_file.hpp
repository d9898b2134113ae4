#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "elg/elg.h"
#include "imageio/io.hpp"

// The most payload bytes that decoding an image of this size and depth can look at: each code
// writes at least one pixel (byte) and takes at most 4 stream bytes a pixel in the colour
// plane, 2 a byte in the alpha plane, but the last of a plane, which may be a long literal run
// larger than the room left; then the gap before the alpha stream, and a little slack.
std::uint64_t payload_bound(const elg_info& info);

// How much of an ELG file reading its image can need, told from its first bytes (`data`).
struct ReadBound {
    std::uint64_t bytes;  // read this many (or up to the end of the file, if it comes first)
    bool known;           // false: `data` does not yet hold the whole header and chunk list,
                          // and `bytes` is what to read before asking again
};

// The header with its chunk list, then payload_bound: a decode of the first `bytes` bytes gives
// the same pixels, reports and chunks as the whole file. A header of an unknown form needs only
// what `data` holds, one of an unknown depth its chunk list; one that `data` cuts short, the
// bytes of its fixed part.
ReadBound elg_read_bound(std::span<const std::uint8_t> data);

// Reads the ELG file on `fd` into `bytes`, which may already hold its first bytes: at least
// input_head_bytes (what tells the kind of a file), then up to what elg_read_bound says it can
// need: a file of a few pixels followed by gigabytes is read for its
// few pixels only. Gives errno, or 0; ENOMEM when memory runs out.
int read_elg_file(int fd, std::vector<std::uint8_t>& bytes, StopCheck stop = nullptr);
