#pragma once

#include <string>
#include <vector>

#include "elgtool/commands/encode_options.hpp"

// elgtool encode [options] INPUT...: PNG and BMP images to ELG. Gives the exit status.
int encode_command(const std::vector<std::string>& args);
