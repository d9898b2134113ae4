#pragma once

#include <string>
#include <vector>

// elgtool info [--json] INPUT...: one line (or JSON object) per file on standard output.
int info_command(const std::vector<std::string>& args);
