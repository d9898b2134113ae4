#pragma once

#include <cstdint>
#include <string>

#include "elgtool/command_line/file_identity.hpp"

// One conversion of a batch: an input file (or "-") to an output file (or standard output).
struct Job {
    std::string input;
    std::string output;  // empty: standard output
    std::uint64_t input_size = 0;
    FileIdentity input_identity{};  // as the walk found it: the collision check needs no stat
    // The output was named on the command line (-o FILE, or the input itself was): when it
    // exists, the job is refused; an output of a folder run is skipped instead.
    bool named = false;
    std::string mirrored;  // the input's path below a folder that mirrors its tree
    std::string original;  // encode --like DIR: the ELG file it was made from; "" when none
    // Why the job fails once its input is known to be of the kind the command reads (its output
    // or original is the input itself); "" when it goes on.
    std::string refused;
};
