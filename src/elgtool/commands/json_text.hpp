#pragma once

#include <string>

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 (file names may hold
// any) become U+FFFD, so that the line stays valid JSON.
std::string json_string(const std::string& text);
