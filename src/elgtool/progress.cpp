#include "elgtool/progress.hpp"

#include <cstdio>

void add_to_model(WorkModel& m, double pixels, double bytes, double seconds) {
    m.pixels_pixels += pixels * pixels;
    m.bytes_bytes += bytes * bytes;
    m.pixels_bytes += pixels * bytes;
    m.pixels_seconds += pixels * seconds;
    m.bytes_seconds += bytes * seconds;
    m.pixels += pixels;
    m.bytes += bytes;
    m.seconds += seconds;
}

double predict_seconds(const WorkModel& m, double pixels, double bytes) {
    if (m.pixels <= 0 && m.bytes <= 0) return -1;
    // Least squares without a constant; while the files done are too alike to tell pixels from
    // bytes, or the fit gives either a negative weight, one rate alone.
    const double spread = m.pixels_pixels * m.bytes_bytes - m.pixels_bytes * m.pixels_bytes;
    if (spread > 1e-9 * m.pixels_pixels * m.bytes_bytes) {
        const double a =
            (m.pixels_seconds * m.bytes_bytes - m.bytes_seconds * m.pixels_bytes) / spread;
        const double c =
            (m.bytes_seconds * m.pixels_pixels - m.pixels_seconds * m.pixels_bytes) / spread;
        if (a >= 0 && c >= 0) return a * pixels + c * bytes;
    }
    return m.pixels > 0 ? m.seconds / m.pixels * pixels : m.seconds / m.bytes * bytes;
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
