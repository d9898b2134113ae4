#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Descriptor reads and writes shared by the commands. Every open passes `binary_mode`, so that
// a platform that translates line ends never does so to image bytes.
#ifdef O_BINARY
constexpr int binary_mode = O_BINARY;
#else
constexpr int binary_mode = 0;
#endif

struct IoResult {
    std::size_t size;  // bytes moved before the end of the file or an error
    int error;         // errno of a failed call, 0 when none failed
};

// Asked when a call comes back interrupted (EINTR): true gives up with EINTR, so that a signal
// ends a read or write that waits on a pipe, a terminal or a device. Null: always retry.
using StopCheck = bool (*)();

// Reads until `buffer` is full or the file ends, retrying short and interrupted reads.
IoResult read_full(int fd, std::span<std::uint8_t> buffer, StopCheck stop = nullptr);

// Writes all of `bytes`, retrying short and interrupted writes.
IoResult write_full(int fd, std::span<const std::uint8_t> bytes, StopCheck stop = nullptr);

// Whether `fd` is a device other than a terminal: its bytes may never end (/dev/zero) or be a
// whole disk's, so that the commands refuse to read it.
bool is_device(int fd);

// Reads everything left on `fd` (a file or a pipe) and appends it to `out`, which may already
// hold the file's first bytes, until `out` holds `limit` bytes. Gives errno, or 0; ENOMEM when
// memory runs out.
int read_all(int fd, std::vector<std::uint8_t>& out, StopCheck stop = nullptr,
             std::uint64_t limit = UINT64_MAX);
