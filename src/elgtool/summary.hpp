#pragma once

#include <cstdint>
#include <string>

struct BatchCounts {
    std::uint64_t converted = 0, skipped = 0, failed = 0, warned = 0;
};

// "elgtool: 12 converted, 1 skipped, 2 failed in 0.53 s" (and ", 3 with warnings" when some).
std::string summary_line(const BatchCounts& counts, double seconds);
