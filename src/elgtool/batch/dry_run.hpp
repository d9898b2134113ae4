#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

// What a dry run has found of each output folder, shared by its threads: a folder is asked once.
struct FolderVerdicts {
    std::mutex lock;
    std::unordered_map<std::string, int> error;  // by folder: the errno of a new file there, or 0
};

// For a dry run: the errno with which writing a file at `path` would fail, or 0: a folder in
// its place (EISDIR), a folder above it that is a file, or the nearest folder above it that
// exists taking no new file (no right to write there, a read-only or kernel file system such
// as /proc). What only the write itself can tell (a full disk) is not foreseen.
int foreseen_write_error(const std::string& path, FolderVerdicts& known);
