#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elgtool/input_walk.hpp"
#include "elgtool/option_parser.hpp"
#include "elgtool/pixel_limit.hpp"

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
};

// -h, -V: every command's.
extern const KnownOption common_option_specs[2];
// --files-from and -0: every command that takes a list of inputs.
extern const KnownOption input_option_specs[2];
// The options of the converting commands (-o, --output-dir, -j, -f, ...).
extern const KnownOption batch_option_specs[12];

// The tables of a command, one after the other.
std::vector<KnownOption> option_table(std::initializer_list<std::span<const KnownOption>> parts);

enum class OptionParse { taken, not_mine, bad };

// Applies a shared option (batch_option_specs, input_option_specs) to `options`; `error` says
// what is wrong for `bad`.
OptionParse apply_batch_option(const ParsedOption& option, BatchOptions& options,
                               std::string& error);

// Whether the parsed option is the one named `name` (its long name).
bool is_option(const ParsedOption& option, const char* name);

// Applies the command line of a command that reports rather than converts (`command`: info,
// compare): -h prints `help`, -V the version, --json sets `json`, the shared options go to
// `options`. Gives the status to end with at once (after -h, -V or a usage error), else -1.
int apply_report_options(const CommandLine& line, const char* help, const char* command, bool& json,
                         BatchOptions& options);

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

// An unsigned number in [low, high], the whole text.
bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value);
