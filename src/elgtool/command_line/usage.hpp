#pragma once

#include <span>
#include <string>

#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/option_parser.hpp"

// The help of elgtool itself, within 80 columns: a line for each of `commands`.
std::string main_usage(std::span<const CommandListing> commands);

// The lines of a help that list `rows`, in that order: "  -o, --output FILE   " then the
// row's help, its further lines below, within 80 columns; a name too long for its column has
// its help on the lines below. A row whose help is "" is listed beside the one before; a
// row's default is said where its help says "{default}".
std::string option_help(std::span<const OptionRow* const> rows);

// Says what is wrong ("elgtool: ...") and where the help is, in two lines on standard error, so
// that the error stays on screen; gives status 2. `command` is "decode", ..., or "" for elgtool
// itself.
int usage_error(const std::string& what, const std::string& command);

// Prints "elgtool VERSION" on standard output; gives status 0.
int print_version();

// Prints `usage` on standard output; gives status 0.
int print_help(const char* usage);
