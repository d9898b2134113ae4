#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/job.hpp"

// What a path names once symbolic links are followed: a key that two paths share exactly when
// they are one file (the same device and inode for a file that exists, or on Windows its volume
// and file index; for one that does not yet, its path from the root with every link of the
// folders above it followed, in lower case on Windows, whose file names ignore letter case).
std::string file_identity(const std::string& path);

// Whether `path` is a symbolic link; `target` is then where the chain of links ends.
bool is_link(const std::string& path, std::string& target);

// Checks, before anything is written, that no job's output is a file another job also needs:
// the output of another (two inputs for one output name both fail, so that neither is written,
// unless they are one file named again, of which the first is converted; by its real file,
// links followed, the one that names it as it is, not through a link, keeps it, and without
// one such, none does), an input of the run, or the original of another job (Job::original;
// `like_file`, the --like FILE of every job, when given). Each job refused is taken out of
// `jobs`, and a line naming both files is added to `failures`. A job whose output or original
// is its own input gets its Job::refused, said once its input is known to be of the kind the
// command reads. The files are looked up on up to `threads` threads (0: every core), as -j says.
void refuse_collisions(std::vector<Job>& jobs, const std::string& like_file,
                       std::vector<std::string>& failures, unsigned threads);
