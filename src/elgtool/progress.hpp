#pragma once

#include <cstdint>
#include <string>

// What the converted files took against their pixels. Measured on game art (13,972 files from
// 16 to 2 million pixels), a file's time follows its pixels within a few percent from the
// smallest sizes that matter to the largest, while what a file costs beside them is below a
// tenth of a millisecond: the pixels alone weigh what is left.
struct WorkModel {
    double pixels = 0, seconds = 0;
};

void add_to_model(WorkModel& model, double pixels, double seconds);

// The thread-seconds that `pixels` more pixels would take; negative while nothing is converted.
double predict_seconds(const WorkModel& model, double pixels);

struct ProgressCounts {
    std::uint64_t files_done, files_total;
    std::uint64_t pixels_done;
    double seconds_left;  // negative: not known yet
};

// "  120/14000 files  35.2 MP/s  0:12 left" after `seconds` of the run.
std::string progress_line(const ProgressCounts& counts, double seconds);
