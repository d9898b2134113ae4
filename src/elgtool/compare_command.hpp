#pragma once

#include <string>
#include <vector>

// elgtool compare [--json] A B: whether two images (ELG, PNG or BMP) have the same pixels.
// Gives 0 when they do, 1 when they differ, 2 for a usage error or a file that cannot be read.
int compare_command(const std::vector<std::string>& args);
