#pragma once

#include <sys/stat.h>

#include <cstdint>

// A file's device and inode, as stat gives them once links are followed; inode 0 where it was
// not looked up (and on Windows, whose C runtime gives none).
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
};

inline FileIdentity identity_of(const struct stat& status) {
#ifdef _WIN32
    (void)status;
    return {};
#else
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
#endif
}
