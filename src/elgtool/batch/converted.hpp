#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a command's conversion makes of one input file.
struct Converted {
    std::vector<std::uint8_t> bytes;    // the whole output file
    std::string failure;                // the reason, when it could not be converted
    std::vector<std::string> warnings;  // said, but the output is written
    std::uint64_t pixels = 0;           // for the progress line
    bool unchanged = false;             // the existing output already holds this (encode --changed)
    // What the command keeps from file to file on this thread (its buffers, of a type that the
    // command alone knows), made by it at its first file. The thread frees it with the record
    // before it returns: thread_local objects are no substitute, as MinGW-w64 frees their memory
    // before it runs their destructors.
    std::shared_ptr<void> scratch;
};
