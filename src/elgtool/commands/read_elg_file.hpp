#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imageio/io.hpp"

// How much of an ELG file reading its image can need, told from its first bytes (`data`).
struct ReadBound {
    std::uint64_t bytes;  // read this many (or up to the end of the file, if it comes first)
    bool known;           // false: `data` does not yet hold the whole header and chunk list,
                          // and `bytes` is what to read before asking again
};

// The header with its chunk list (elg_header_size), then the longest payload an image of its
// size can be decoded from (elg_payload_bound) and a little more: a decode of the first `bytes`
// bytes gives the same pixels, reports and chunks as the whole file. A header of an unknown
// form needs only what `data` holds, one of a depth that is refused no payload; a chunk list
// with a length below 4 (no payload) is read on as far as a payload could reach from there,
// past which a decode's report says where the reading stopped rather than the file's end.
ReadBound elg_read_bound(std::span<const std::uint8_t> data);

// Reads the ELG file on `fd` into `bytes`, which may already hold its first bytes: at least
// input_head_bytes (what tells the kind of a file), then up to what elg_read_bound says it can
// need: a file of a few pixels followed by gigabytes is read for its few pixels only. Gives
// errno, or 0; ENOMEM when memory runs out.
int read_elg_file(int fd, std::vector<std::uint8_t>& bytes, StopCheck stop = nullptr);
