#pragma once

#include <string>

// The help of elgtool and of each command, within 80 columns.
const char* main_usage();
const char* info_usage();
const char* decode_usage();
const char* encode_usage();
const char* compare_usage();

// Says what is wrong ("elgtool: ...") and where the help is, in two lines on standard error, so
// that the error stays on screen; gives status 2. `command` is "decode", ..., or "" for elgtool
// itself.
int usage_error(const std::string& what, const std::string& command);

// Prints "elgtool VERSION" on standard output; gives status 0.
int print_version();

// Prints `usage` on standard output; gives status 0.
int print_help(const char* usage);
