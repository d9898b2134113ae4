#pragma once

#include <string>
#include <vector>

#include "elgtool/batch_options.hpp"
#include "elgtool/summary.hpp"

// The lines that end a run which was not interrupted: the summary (a dry run's said to be one),
// then, when every output existed and was skipped (none failed), how to go on
// (options.all_exist_hint), below the counts.
std::vector<std::string> closing_lines(const BatchCounts& counts, double seconds,
                                       const BatchOptions& options);
