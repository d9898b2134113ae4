#pragma once

#include <string>
#include <vector>

// elgtool decode [options] INPUT...
int decode_command(const std::vector<std::string>& args);
