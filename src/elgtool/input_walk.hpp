#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One file to convert, as the command line named it or as a folder walk found it.
struct Input {
    std::string path;        // "-" for standard input
    std::string root;        // the folder argument it was found under; empty for a file
    std::uint64_t size = 0;  // bytes, for the progress estimate; 0 when unknown
};

struct WalkResult {
    std::vector<Input> inputs;
    std::vector<std::string> failures;  // "PATH: reason" lines
};

// Expands the command line's inputs: a folder is walked recursively, in name order, for files
// whose names end in one of `extensions` (any case, given lower-case with their dot); links to
// folders are not followed. A file named on the command line is taken whatever its name; a
// path that does not exist or a folder that cannot be read is a failure.
WalkResult walk_inputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string_view>& extensions);
