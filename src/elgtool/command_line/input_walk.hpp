#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elgtool/command_line/file_identity.hpp"

// Where an input's name came from: the command line, a folder walk, or a --files-from list.
enum class InputOrigin { argument, found, listed };

// One file to convert, as the command line named it or as a folder walk found it.
struct Input {
    std::string path;        // "-" for standard input
    std::string root;        // the folder argument it was found under, or the part of `path`
                             // that names --input-root; empty for a file
    std::uint64_t size = 0;  // bytes, for the progress estimate; 0 when unknown
    InputOrigin origin = InputOrigin::argument;
    FileIdentity identity{};  // as the walk found it, links followed
};

struct WalkFailure {
    std::string path, reason;
};

struct WalkResult {
    std::vector<Input> inputs;
    std::vector<WalkFailure> failures;
    // Folder arguments below which no input was found (those that could not be read aside).
    std::vector<std::string> empty_folders;
    // Names of the wanted extensions found in a folder that are no file to read: a symbolic
    // link to nothing, a FIFO (which would block its reader), a socket or a device. Passed over,
    // each with why; compare and info count them as unreadable.
    std::vector<WalkFailure> not_files;
};

// The failures as lines "PATH: reason" (the reason alone for a failure of no path).
std::vector<std::string> failure_lines(const std::vector<WalkFailure>& failures);

// Expands the command line's inputs: a folder is walked recursively, in name order, for files
// whose names end in one of `extensions` (any case, given lower-case with their dot); links to
// folders are not followed. A file named on the command line is taken whatever its name; a
// path that does not exist or a folder that cannot be read is a failure. The files found are
// looked up by as many as `threads` threads where the system allows it.
WalkResult walk_inputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string_view>& extensions, unsigned threads = 1);
