#pragma once

#include <cstdint>
#include <string>

struct ProgressCounts {
    std::uint64_t files_done, files_total;
    std::uint64_t bytes_done, bytes_total;  // input bytes, for the time left
    std::uint64_t pixels_done;
};

// "  120/14000 files  35.2 MP/s  0:12 left" after `seconds` of the run.
std::string progress_line(const ProgressCounts& counts, double seconds);
