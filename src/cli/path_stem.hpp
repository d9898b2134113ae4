#pragma once

#include <string>

// `path` without its extension: the text from the last dot on, when that dot lies after the
// last separator ('/' or '\', both on every platform). The directory part always stays.
std::string path_stem(const std::string& path);
