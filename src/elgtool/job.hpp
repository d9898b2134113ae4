#pragma once

#include <cstdint>
#include <string>

// One conversion of a batch: an input file (or "-") to an output file (or standard output).
struct Job {
    std::string input;
    std::string output;  // empty: standard output
    std::uint64_t input_size = 0;
};
