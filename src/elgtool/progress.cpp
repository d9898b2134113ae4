#include "elgtool/progress.hpp"

#include <cstdio>

std::string progress_line(const ProgressCounts& c, double seconds) {
    char line[160];
    const double megapixels_per_second = seconds > 0 ? double(c.pixels_done) / seconds / 1e6 : 0;
    int n = std::snprintf(line, sizeof line, "%llu/%llu files  %.1f MP/s",
                          static_cast<unsigned long long>(c.files_done),
                          static_cast<unsigned long long>(c.files_total), megapixels_per_second);
    if (c.bytes_done > 0 && c.bytes_total >= c.bytes_done && n > 0) {
        const double left = seconds * double(c.bytes_total - c.bytes_done) / double(c.bytes_done);
        const auto whole = static_cast<unsigned long long>(left + 0.5);
        std::snprintf(line + n, sizeof line - std::size_t(n), "  %llu:%02llu left", whole / 60,
                      whole % 60);
    }
    return line;
}
