#pragma once

#include <cstdint>
#include <string>

struct BatchCounts {
    std::uint64_t converted = 0, unchanged = 0, skipped = 0, failed = 0, warned = 0;
};

// "elgtool: 12 converted, 1 skipped (outputs exist), 2 failed in 0.53 s": ", 3 unchanged"
// after converted when some are, ", 3 with warnings" after failed when some have them.
std::string summary_line(const BatchCounts& counts, double seconds);
