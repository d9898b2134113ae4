#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "elgtool/command_line/input_walk.hpp"
#include "elgtool/command_line/option_parser.hpp"
#include "elgtool/command_line/pixel_limit.hpp"

// The options every converting command shares; each command adds its own.
struct BatchOptions {
    std::string output;      // -o FILE; empty when not given
    std::string output_dir;  // --output-dir DIR (or -o DIR/); empty when not given
    unsigned jobs = 0;       // -j N; 0: every core
    bool force = false;      // -f: replace existing outputs
    bool changed = false;    // encode --changed: replace an output only when its pixels differ
    bool quiet = false;      // -q: failures only
    bool verbose = false;    // -v: a line for every file
    int progress = -1;       // --progress 1, --no-progress 0, -1: when standard error is a terminal
    bool preserve_time = false;
    bool to_stdout = false;
    std::uint64_t max_pixels = default_max_pixels;  // --max-pixels N; 0: no limit
    std::string files_from;                         // --files-from FILE; "-": standard input
    bool null_separated = false;                    // -0: its names end with NUL
    bool dry_run = false;             // -n: every decision listed (as -v lists it), nothing written
    std::string all_exist_hint;       // said after the summary when every output existed, skipped
    std::vector<std::string> inputs;  // the operands
    // encode --input-root DIR: where the inputs' tree starts; each input below it keeps its path
    // below DIR for --like DIR and --output-dir. Empty when not given.
    std::string input_root;
};

// The rows of the options that the commands share, each writing into the `options` and
// `ending` given to shared_rows (which they must not outlive). A command lists those it takes
// in its table and in its help.
struct SharedRows {
    OptionRow help, version;     // every command's
    OptionRow files_from, null;  // every command that takes a list of inputs
    OptionRow output, output_dir, jobs, force, quiet, verbose, progress, no_progress, preserve_time,
        to_stdout, max_pixels, dry_run;  // the converting commands'
};

SharedRows shared_rows(BatchOptions& options, Ending& ending);

// The shared rows of a converting command (decode, encode), in the order the parser searches
// them: -h and -V, the list of inputs, then the rest.
std::vector<OptionRow> converting_rows(const SharedRows& rows);

// The shared rows of a converting command in its help: where the outputs go, then how the
// batch runs, and the words on the exit status that end the help.
std::vector<const OptionRow*> output_help_rows(const SharedRows& rows);
std::vector<const OptionRow*> batch_help_rows(const SharedRows& rows);
extern const char* const batch_exit_status;

// `row` with other lines in the help (compare's -j is for folders only).
OptionRow with_help(OptionRow row, std::string help);

// Applies the options of `line`: gives the status to end with at once (2 after a usage error,
// said; 0 after -h, `help` printed, or -V), else -1. `command` is "decode", ....
int apply_command_line(const CommandLine& line, const Ending& ending, const char* command,
                       const std::function<std::string()>& help);

// The names that --files-from lists, one a line (or ending with NUL, -0), added to `names`;
// empty names are passed over. A line that holds a NUL byte (a list of find -print0 read
// without -0) names no file the system could open whole: it is added to `refused` as a
// failure of its own ("--files-from LIST, line 3"), or, without `refused`, is what is wrong
// with the list. Gives "" or what is wrong.
std::string read_file_list(const std::string& path, bool null_separated,
                           std::vector<std::string>& names,
                           std::vector<WalkFailure>* refused = nullptr);

// The names of a --files-from list `path` whose bytes are `bytes`, as read_file_list reads them;
// the lines that hold a NUL byte are added to `refused`.
void parse_file_list(std::span<const std::uint8_t> bytes, const std::string& path,
                     bool null_separated, std::vector<std::string>& names,
                     std::vector<WalkFailure>& refused);
