#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Opens `path` with open(2) flags and mode. A failed open prints "Could not open <path>
// (<reason>)" and ends the process with status -1, so callers never see a failure.
int open_checked(const std::string& path, int flags, int mode);

// The size of the open file in bytes; 0 when it cannot be queried. The position is unchanged.
std::uint64_t file_length(int fd);

struct IoResult {
    std::size_t size;  // bytes moved before the end of the file or an error
    int error;         // errno of a failed call, 0 when none failed
};

// Reads until `buffer` is full or the file ends, retrying short and interrupted reads.
IoResult read_full(int fd, std::span<std::uint8_t> buffer);

// Writes all of `bytes`, retrying short and interrupted writes.
IoResult write_full(int fd, std::span<const std::uint8_t> bytes);
