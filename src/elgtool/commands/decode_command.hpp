#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/completion.hpp"

// elgtool decode [options] INPUT...
int decode_command(const std::vector<std::string>& args);

// decode's option rows, in the order its parser searches them, for shell completion.
std::vector<ListedOption> decode_option_rows();
