#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "elgtool/batch_options.hpp"
#include "elgtool/input_walk.hpp"

// The inputs of a command: its file and folder arguments, then the names that --files-from
// lists (folders among them walked as well), each walked by walk_inputs for `extensions`.
// Failures of their own: a folder below which no such file is found ("no ELG files below
// DIR"), a list that names no file ("no ELG files in --files-from LIST"), and each line of
// the list that holds a NUL byte. Gives false, with `error` set, when the list cannot be read.
bool gather_inputs(const BatchOptions& options, const std::vector<std::string_view>& extensions,
                   WalkResult& result, std::string& error);
