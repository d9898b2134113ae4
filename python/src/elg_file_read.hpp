// Reading an ELG file from a path or a descriptor as far as its image can need, and no further:
// a 4 GiB file that holds a 16 x 12 image costs a few kilobytes, and a device is refused. Plain
// C++ over POSIX calls, shared by the batches' workers and (through the extension) the Python
// code that reads paths and file objects.
#pragma once

#include <cstddef>
#include <cstdint>

// A growing buffer, kept from one job to the next.
struct Scratch {
    void* data = nullptr;
    std::size_t size = 0;
};

// At least `size` bytes in `scratch` (its bytes kept); false when memory runs out.
bool reserve(Scratch& scratch, std::size_t size);
void release(Scratch& scratch);

// How many of the first bytes of an ELG file can matter to it, judged from its first `size`
// bytes: its header with the chunk list (elg_header_size), then the longest codes the payload
// of an image of its sides can hold (elg_payload_bound). 0 while `data` does not yet hold the
// whole header; `size` for bytes that no more bytes make into an ELG file.
std::uint64_t elg_bytes_needed(const void* data, std::size_t size);

// The sides of the header in `data` above `max_pixels` (0: no limit): nothing past the header is
// worth reading.
bool elg_beyond_limit(const void* data, std::size_t size, std::uint64_t max_pixels);

struct FileRead {
    std::size_t size;  // the bytes read into the scratch buffer
    int error;         // errno's value when the file could not be read, else 0
};

// Reads the ELG file at `path` into `scratch`, as far as elg_bytes_needed says (the header
// alone when its sides pass `max_pixels`). A folder fails with EISDIR, a device (a disk, or
// /dev/zero; a terminal is read) with ENODEV. `may_wait` false: the file is opened without
// waiting for a FIFO's writer, and anything but a regular file fails with EAGAIN, so that a
// caller that must stay responsive never blocks.
FileRead read_elg_file(const char* path, Scratch& scratch, std::uint64_t max_pixels, bool may_wait);
