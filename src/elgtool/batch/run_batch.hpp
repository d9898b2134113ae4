#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "elgtool/batch/converted.hpp"
#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/job.hpp"

// Converts one input of `job`. `out` is the same record for every file a thread converts, so
// that its buffers (and `scratch`) are reused; the function clears what it sets. It is called from
// several threads.
using ConvertFunction =
    std::function<void(const Job& job, std::span<const std::uint8_t> input, Converted& out)>;

// Whether a file is of the kind the command reads, from its first bytes (input_head_bytes of
// them, or fewer in a shorter file): "" or the failure ("not an ELG file: it starts like a
// PNG"). Asked before anything else is decided of the file. Called from several threads.
using RecogniseFunction = std::function<std::string(std::span<const std::uint8_t> head)>;

// The bytes that converting an input of `input_size` bytes holds at once (the input, the
// buffers, the output), told from its first bytes (the whole input or only a few: enough for a
// header) before anything large is allocated. Called from several threads.
using EstimateFunction =
    std::function<std::uint64_t(std::span<const std::uint8_t> head, std::uint64_t input_size)>;

// Width times height of the image whose first bytes (input_head_bytes of them, or fewer) are
// `head`; 0 when they say none. For the time left: read ahead of the threads, a few bytes a
// file. Called from a thread of its own.
using PixelsFunction = std::function<std::uint64_t(std::span<const std::uint8_t> head)>;

// Reads the rest of an input on `fd` into `input`, which holds its first bytes: as much as the
// command can need of it (without one: everything to the end of the file). Gives errno, or 0;
// ENOMEM when memory runs out. Called from several threads.
using ReadFunction = std::function<int(int fd, std::vector<std::uint8_t>& input)>;

// Runs every job on a pool of threads: reads the input, converts it, writes the output whole,
// says each failure in one line `PATH: reason`, and ends with the summary line. An output that
// exists (without --force) fails a job whose output was named (Job::named) and is skipped,
// counted and listed with -v only, in a folder run. `failures` are those found before the run
// (inputs that could not be found), said first and counted. Gives the exit status: 0 when
// nothing failed, else 1. An interrupt ends the process by its signal once the threads have
// cleaned up. Before reading its input, a job takes its `estimate` (without one: the input's
// size) from a memory budget shared by the threads, waiting while the others hold it. The time
// left is told from each job's `pixels` and bytes (without `pixels`: its bytes alone). The
// input is read by `read` once its first bytes have passed.
int run_batch(const std::vector<Job>& jobs, const std::vector<std::string>& failures,
              const BatchOptions& options, const ConvertFunction& convert,
              const EstimateFunction& estimate = {}, const RecogniseFunction& recognise = {},
              const PixelsFunction& pixels = {}, const ReadFunction& read = {});
