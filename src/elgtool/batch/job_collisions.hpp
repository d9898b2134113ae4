#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/job.hpp"

// What a path names once symbolic links are followed: a key that two paths share exactly when
// they are one file (the same device and inode for a file that exists; for one that does not
// yet, its path from the root with every link of the folders above it followed). On Windows,
// whose file names ignore letter case, the path from the root in lower case.
std::string file_identity(const std::string& path);

// Whether `path` is a symbolic link; `target` is then where the chain of links ends.
bool is_link(const std::string& path, std::string& target);

// Checks, before anything is written, that no job's output is a file another job also needs:
// the output of another (by its real file: links followed; two jobs of one output name are left
// to run_batch, which fails the later), an input of the run (its own included), or the
// original of another job (Job::original; `like_file`, the --like FILE of every job, when
// given). Each job refused is taken out of `jobs`, and a line naming both files is added to
// `failures`. Of two outputs that are one file, the one that names it as it is (not through a
// link) is kept; else the first. The files are looked up on up to `threads` threads (0: every
// core), as -j says.
void refuse_collisions(std::vector<Job>& jobs, const std::string& like_file,
                       std::vector<std::string>& failures, unsigned threads);
