#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/input_walk.hpp"
#include "elgtool/command_line/job.hpp"

// What -o, --output-dir and --stdout say, checked against the command line as given (its
// arguments and --files-from), never against how many files a folder holds: -o FILE and
// --stdout take one file argument, --output-dir any. Gives the usage error, or "".
std::string check_output_options(const BatchOptions& options);

// Whether an output file named `path` may hold the format written, whose extension is
// `extension` (".png") and name `format` ("PNG"): a name whose extension names another image
// format, or that has none, is refused (an existing device, such as /dev/null, excepted).
// Gives the usage error, or "".
std::string check_output_name(const std::string& path, const std::string& extension,
                              const std::string& format);

// The lower-case extension of the last part of `path`, without its dot; "" when none.
std::string extension_of(const std::string& path);

// An input's path below a folder that mirrors its tree: below its root (its folder argument for
// a file found in a walk, or --input-root), else its name alone for a file argument, its whole
// path (from the root or a leading "./" on) for a name from --files-from. "" when it would
// leave the folder (a listed name with a ".." part).
std::string mirrored_path(const Input& input);

struct JobPlan {
    std::vector<Job> jobs;
    std::vector<std::string> failures;  // "PATH: reason" of inputs given no output
};

// Where each input's output goes: beside the input with its extension replaced by `extension`
// (".png"), by rastify's stem rules; below --output-dir at its mirrored path; at -o FILE; or,
// for --stdout and standard input without -o, to standard output. check_output_options has
// passed.
JobPlan plan_jobs(const std::vector<Input>& inputs, const BatchOptions& options,
                  const std::string& extension);
