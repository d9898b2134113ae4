#pragma once

#include <string>

// For a dry run: the errno with which writing a file at `path` would fail, or 0: a folder in
// its place (EISDIR), a folder above it that is a file, or the nearest folder above it that
// exists taking no new file (no right to write there, a read-only or kernel file system such
// as /proc). What only the write itself can tell (a full disk) is not foreseen.
int foreseen_write_error(const std::string& path);
