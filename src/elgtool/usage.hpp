#pragma once

#include <string>

const char* main_usage();
const char* info_usage();
const char* decode_usage();

// Says what is wrong ("elgtool: ..."), then the usage, on standard error; gives status 2.
int usage_error(const std::string& what, const char* usage);
