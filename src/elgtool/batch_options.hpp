#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elgtool/pixel_limit.hpp"

// The options every converting command shares; each command adds its own.
struct BatchOptions {
    std::string output;    // -o PATH; empty when not given
    unsigned jobs = 0;     // -j N; 0: every core
    bool force = false;    // -f: replace existing outputs
    bool quiet = false;    // -q: failures only
    bool verbose = false;  // -v: also what is done beside the conversions
    int progress = -1;     // --progress 1, --no-progress 0, -1: when standard error is a terminal
    bool preserve_time = false;
    bool to_stdout = false;
    std::uint64_t max_pixels = default_max_pixels;  // --max-pixels N; 0: no limit
    std::vector<std::string> inputs;
};

enum class OptionParse { taken, not_mine, bad };

// Reads the shared option at args[i] (and its value, advancing i). `error` says what is wrong
// for `bad`. Anything not starting with '-' (and "-" itself) is an input.
OptionParse parse_batch_option(const std::vector<std::string>& args, std::size_t& i,
                               BatchOptions& options, std::string& error);

// The value of an option that takes one: "--opt=V", "--opt V", "-xV" or "-x V". Gives false,
// with `error` set, when it is missing.
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value, std::string& error);

// An unsigned number in [low, high], the whole text.
bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value);
