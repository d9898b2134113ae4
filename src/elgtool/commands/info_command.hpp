#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/completion.hpp"

// elgtool info [--json] INPUT...: one line (or JSON object) per file on standard output.
int info_command(const std::vector<std::string>& args);

// info's option rows, in the order its parser searches them, for shell completion.
std::vector<ListedOption> info_option_rows();
