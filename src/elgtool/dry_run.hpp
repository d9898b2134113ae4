#pragma once

#include <string>

// For a dry run: the errno with which writing a new file at `path` would fail for want of a
// folder that can take it (the nearest folder above it that exists cannot be written, or is no
// folder), or 0. What only the write itself can tell (a full disk) is not foreseen.
int foreseen_write_error(const std::string& path);
