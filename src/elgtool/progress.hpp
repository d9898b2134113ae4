#pragma once

#include <cstdint>
#include <string>

struct ProgressCounts {
    std::uint64_t files_done, files_total;
    std::uint64_t pixels_done;
    double seconds_left;  // negative: not known yet
};

// "  120/14000 files  35.2 MP/s  0:12 left" after `seconds` of the run.
std::string progress_line(const ProgressCounts& counts, double seconds);
