/*
 * Wraps open and fstat: a failed open ends the process, while a failed size query goes back to the
 * caller as an errno value.
 */
#include "cli/file_utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int open_checked(const std::string& path, int flags, int mode) {
    const int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open %s (%s)\n", path.c_str(), std::strerror(errno));
        std::exit(-1);
    }
    return fd;
}

FileLength file_length(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return {0, errno};
    // A negative size would become a huge unsigned one in the cast below.
    if (status.st_size < 0) return {0, EOVERFLOW};
    return {static_cast<std::uint64_t>(status.st_size), 0};
}
