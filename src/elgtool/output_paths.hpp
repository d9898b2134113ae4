#pragma once

#include <string>
#include <vector>

#include "elgtool/batch_options.hpp"
#include "elgtool/input_walk.hpp"
#include "elgtool/job.hpp"

struct JobPlan {
    std::vector<Job> jobs;
    std::string usage_error;  // set when the inputs and -o/--stdout do not fit together
};

// Where each input's output goes. Beside the input with its extension replaced by `extension`
// (".png"), by rastify's stem rules; with -o naming a folder (an existing one, or a path ending
// in a separator), inside it, at the input's path relative to the folder argument it was found
// under (a file argument: its name alone); with -o naming anything else, that file, for exactly
// one input. Standard input, and --stdout, write to standard output unless -o names a file.
JobPlan plan_jobs(const std::vector<Input>& inputs, const BatchOptions& options,
                  const std::string& extension);
