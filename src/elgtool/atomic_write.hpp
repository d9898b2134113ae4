#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

enum class WriteOutcome { written, exists, failed, interrupted };

struct WriteResult {
    WriteOutcome outcome;
    int error;  // errno for `failed`
};

struct WriteSettings {
    bool replace;              // false: an output that appeared meanwhile is left alone
    mode_t mode;               // of the new file, the umask already applied
    const struct stat* times;  // when set, the output gets these access and modification times
};

// Writes `bytes` to `path` whole or not at all: into a new temporary file beside it, renamed
// into place once written and closed. The temporary file never outlives the call, whatever
// fails and when an interrupt comes first. Folders missing above `path` are made.
WriteResult write_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             const WriteSettings& settings);
