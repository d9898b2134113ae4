#include "elgtool/progress.hpp"

#include <cstdio>

void add_to_model(WorkModel& m, double pixels, double seconds) {
    m.files += 1;
    m.pixels += pixels;
    m.seconds += seconds;
    m.pixels_squared += pixels * pixels;
    m.pixels_seconds += pixels * seconds;
}

double predict_seconds(const WorkModel& m, double pixels, double files) {
    if (m.files == 0) return -1;
    // Least squares of time = a * pixels + b over the files done. While they are too alike in
    // size to tell a from b (the largest files go first), or the fit says a file costs less
    // than nothing, the time is taken as proportional to the pixels alone.
    const double spread = m.files * m.pixels_squared - m.pixels * m.pixels;
    double a = 0, b = 0;
    if (spread > 1e-6 * m.files * m.pixels_squared) {
        a = (m.files * m.pixels_seconds - m.pixels * m.seconds) / spread;
        b = (m.seconds - a * m.pixels) / m.files;
    }
    if (a <= 0 || b < 0) {
        a = m.pixels > 0 ? m.seconds / m.pixels : 0;
        b = m.pixels > 0 ? 0 : m.seconds / m.files;
    }
    return a * pixels + b * files;
}

std::string progress_line(const ProgressCounts& c, double seconds) {
    char line[160];
    const double megapixels_per_second = seconds > 0 ? double(c.pixels_done) / seconds / 1e6 : 0;
    int n = std::snprintf(line, sizeof line, "%llu/%llu files  %.1f MP/s",
                          static_cast<unsigned long long>(c.files_done),
                          static_cast<unsigned long long>(c.files_total), megapixels_per_second);
    if (c.seconds_left >= 0 && n > 0) {
        const auto whole = static_cast<unsigned long long>(c.seconds_left + 0.5);
        std::snprintf(line + n, sizeof line - std::size_t(n), "  %llu:%02llu left", whole / 60,
                      whole % 60);
    }
    return line;
}
