#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "elgtool/batch_options.hpp"
#include "elgtool/job.hpp"

// What a command's conversion makes of one input file.
struct Converted {
    std::vector<std::uint8_t> bytes;    // the whole output file
    std::string failure;                // the reason, when it could not be converted
    std::vector<std::string> warnings;  // said, but the output is written
    std::uint64_t pixels = 0;           // for the progress line
    bool unchanged = false;             // the existing output already holds this (encode --changed)
    // What the command keeps from file to file on this thread (its buffers, of a type that the
    // command alone knows), made by it at its first file. The thread frees it with the record
    // before it returns: thread_local objects are no substitute, as MinGW-w64 frees their memory
    // before it runs their destructors.
    std::shared_ptr<void> scratch;
};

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

// Runs every job on a pool of threads: reads the input, converts it, writes the output whole,
// says each failure in one line `PATH: reason`, and ends with the summary line. An output that
// exists (without --force) fails a job whose output was named (Job::named) and is skipped,
// counted and listed with -v only, in a folder run. `failures` are those found before the run
// (inputs that could not be found), said first and counted. Gives the exit status: 0 when
// nothing failed, else 1. An interrupt ends the process by its signal once the threads have
// cleaned up. Before reading its input, a job takes its `estimate` (without one: the input's
// size) from a memory budget shared by the threads, waiting while the others hold it.
int run_batch(const std::vector<Job>& jobs, const std::vector<std::string>& failures,
              const BatchOptions& options, const ConvertFunction& convert,
              const EstimateFunction& estimate = {}, const RecogniseFunction& recognise = {});
