#pragma once

#include <cstdint>

// Files are told apart by the highest bit of their input's size: within a class, sizes differ
// by a factor of two at most.
constexpr int size_classes = 65;
int size_class(std::uint64_t input_bytes);

// Pixels, bytes and files: of the files done in a class (with the seconds they took), or of
// those still to do.
struct WorkSums {
    double pixels = 0, bytes = 0, files = 0, seconds = 0;
};

// What the converted files took. A fit of seconds = a * pixels + c * bytes + k per file, each
// file's error weighed against its own time (so that the many small files count as much as the
// few large ones), tells files of one class apart; what the files done of a class took against
// what the fit says corrects it for that class (its latest files weigh most), since art of one
// size is alike (sprites with much alpha, photographic backgrounds) and unlike art of another.
// Measured on game art (13,972 files of 4 to 2 million pixels, level-12 decode and level-9
// encode, 4 threads), pixels and bytes alone put the time left at a fifth to 1.7 times the real
// one; with a few files of every class done early (job_order's sample), this came within a fifth
// from a tenth of the run on. What it cannot foresee is a change in what else the machine runs.
struct WorkModel {
    // The weighted sums of the fit over (pixels, bytes, 1): sum w x x' (the upper triangle,
    // row by row) and sum w x t, with w = 1 / t^2; and the files in it.
    double xx[6] = {};
    double xt[3] = {};
    double files = 0;
    WorkSums done[size_classes] = {};
};

// Adds a file of `pixels` pixels and `bytes` input bytes that took `seconds` to convert.
void add_to_model(WorkModel& model, double pixels, double bytes, double seconds);

// The seconds a run of `threads` threads has left for the work of `left` (indexed by class),
// as `model` predicts it; negative while it cannot tell (nothing converted yet).
double seconds_left(const WorkModel& model, const WorkSums (&left)[size_classes], unsigned threads);
