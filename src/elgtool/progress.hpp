#pragma once

#include <cstdint>
#include <string>

// What the converted files took against their pixels and input bytes, fitted as time = a *
// pixels + c * bytes. Measured on game art (13,972 files, level 12), neither alone tells the
// time left: the largest inputs go first, and the early ones' rate by pixels put the time left
// at 1.3 to 2 times the real one, their rate by bytes at half of it; the fit of both came within
// a twentieth through the first fifth of the run, and within a third until its end.
struct WorkModel {
    double pixels_pixels = 0, bytes_bytes = 0, pixels_bytes = 0;  // sums of products
    double pixels_seconds = 0, bytes_seconds = 0;
    double pixels = 0, bytes = 0, seconds = 0;
};

void add_to_model(WorkModel& model, double pixels, double bytes, double seconds);

// The thread-seconds that files of `pixels` pixels and `bytes` input bytes in all would take;
// negative while nothing is converted.
double predict_seconds(const WorkModel& model, double pixels, double bytes);

struct ProgressCounts {
    std::uint64_t files_done, files_total;
    std::uint64_t pixels_done;
    double seconds_left;  // negative: not known yet
};

// "  120/14000 files  35.2 MP/s  0:12 left" after `seconds` of the run.
std::string progress_line(const ProgressCounts& counts, double seconds);
