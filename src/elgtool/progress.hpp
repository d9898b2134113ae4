#pragma once

#include <cstdint>
#include <string>

// The time each converted file took against its pixels, fitted as time = a * pixels + b, so
// that the files still to do, large and small, are weighed by what files like them cost.
struct WorkModel {
    double files = 0, pixels = 0, seconds = 0, pixels_squared = 0, pixels_seconds = 0;
};

void add_to_model(WorkModel& model, double pixels, double seconds);

// The thread-seconds that `files` more files of `pixels` pixels in all would take; negative
// when no file is done yet.
double predict_seconds(const WorkModel& model, double pixels, double files);

struct ProgressCounts {
    std::uint64_t files_done, files_total;
    std::uint64_t pixels_done;
    double seconds_left;  // negative: not known yet
};

// "  120/14000 files  35.2 MP/s  0:12 left" after `seconds` of the run.
std::string progress_line(const ProgressCounts& counts, double seconds);
