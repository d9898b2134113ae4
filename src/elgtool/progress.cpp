/*
 * Formats a run's counts as one line, with a rate of 0 when no time has passed and the time left
 * appended once it is known.
 */
#include "elgtool/progress.hpp"

#include <cstdio>

std::string progress_line(const ProgressCounts& c, double seconds) {
    char line[160];
    const double megapixels_per_second = seconds > 0 ? double(c.pixels_done) / seconds / 1e6 : 0;
    int n = std::snprintf(line, sizeof line, "%llu/%llu files  %.1f MP/s",
                          static_cast<unsigned long long>(c.files_done),
                          static_cast<unsigned long long>(c.files_total), megapixels_per_second);
    if (c.seconds_left >= 0 && n > 0) {
        // Rounded before it is split, so that 59.6 seconds shows as 1:00 and not 0:60.
        const auto whole = static_cast<unsigned long long>(c.seconds_left + 0.5);
        std::snprintf(line + n, sizeof line - std::size_t(n), "  %llu:%02llu left", whole / 60,
                      whole % 60);
    }
    return line;
}
