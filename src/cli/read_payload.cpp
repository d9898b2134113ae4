/*
 * Reads into the payload buffer, then closes the descriptor whatever the outcome.
 */
#include "cli/read_payload.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "imageio/io.hpp"

bool read_payload(int fd, const std::string& input, Buffer& payload) {
    const IoResult got = read_full(fd, bytes_of(payload));
    close(fd);
    if (got.error != 0) {
        std::fprintf(stderr, "Could not read %s (%s)\n", input.c_str(), std::strerror(got.error));
        return false;
    }
    // Only size changes: free_buffer chooses how to release the block by its capacity.
    payload.size = got.size;
    return true;
}
