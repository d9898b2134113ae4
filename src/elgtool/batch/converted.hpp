#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a command's conversion makes of one input file.
struct Converted {
    std::vector<std::uint8_t> bytes;    // the whole output file
    std::string failure;                // the reason, when it could not be converted
    std::vector<std::string> warnings;  // said, but the output is written
    std::uint64_t pixels = 0;           // for the progress line
    bool unchanged = false;             // the existing output already holds this (encode --changed)
};
