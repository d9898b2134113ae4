#pragma once

#include <cstddef>
#include <vector>

#include "elgtool/job.hpp"

// Every `sample_stride`-th job of the order goes first, from the largest input to the smallest:
// a few jobs of every size are done early, so that the time left is told from files like those
// still to come and not only from the largest.
constexpr std::size_t sample_stride = 32;

// The order in which `threads` threads take the jobs, as indexes into `jobs`. The sample first
// (see sample_stride), then the largest inputs first, so that no thread ends late on one. With
// several threads, inputs within a factor of two of each other's size come in an order of their
// names' hashes instead: the frames of one sprite are alike in size and sit in one folder, and a
// folder takes its new files one at a time (its lock, held by each link or rename and waited
// for by each look-up of a new name there), so that threads on neighbours in size queued for it.
std::vector<std::size_t> job_order(const std::vector<Job>& jobs, unsigned threads);
