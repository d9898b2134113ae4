#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/completion.hpp"

// elgtool compare [options] A B: whether two images (ELG, PNG or BMP) have the same pixels, or
// two folders the same images at the same paths below them. Gives 0 when they do, 1 when they
// differ (or an image of one tree has no counterpart in the other), 2 for a usage error or a
// file that cannot be read.
int compare_command(const std::vector<std::string>& args);

// compare's option rows, in the order its parser searches them, for shell completion.
std::vector<ListedOption> compare_option_rows();
