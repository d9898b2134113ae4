#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "imageio/io.hpp"

// Opens `path` with open(2) flags and mode. A failed open prints "Could not open <path>
// (<reason>)" and ends the process with status -1, so callers never see a failure.
int open_checked(const std::string& path, int flags, int mode);

// The size of the open file in bytes (in 64 bits, which a 32-bit size_t may not hold), or the
// errno of a failed query. The position is unchanged.
struct FileLength {
    std::uint64_t size;
    int error;
};
FileLength file_length(int fd);
