#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elgtool/command_line/job.hpp"

// Every `sample_stride`-th job of the order goes first, from the costliest to the cheapest: a
// few jobs of every size are done early, so that the time left is told from files like those
// still to come and not only from the largest.
constexpr std::size_t sample_stride = 32;

// What a job costs as the order weighs it: its pixels' bytes, which the conversion writes or
// reads four to a pixel, and its input's bytes. A file of few bytes may hold a large image (one
// colour, or copies of one row): its pixels, told by its header, are what take the time.
std::uint64_t job_cost(std::uint64_t pixels, std::uint64_t input_size);

// The order in which `threads` threads take the jobs, as indexes into `jobs`, by each job's
// cost in `costs`. The sample first (see sample_stride), then the costliest first, so that no
// thread ends late on one. With several threads, costs within a factor of two of each other come
// in an order of their names' hashes instead: the frames of one sprite are alike in size and sit
// in one folder, and a folder takes its new files one at a time (its lock, held by each link or
// rename and waited for by each look-up of a new name there), so that threads on neighbours in
// size queued for it.
std::vector<std::size_t> job_order(const std::vector<Job>& jobs,
                                   const std::vector<std::uint64_t>& costs, unsigned threads);
