#pragma once

#include <span>
#include <string>
#include <vector>

// One option a command takes: "--name" and, when `letter` is set, "-letter".
struct KnownOption {
    const char* name;  // without the leading "--"
    char letter;       // 0: no short form
    bool takes_value;
};

struct ParsedOption {
    const KnownOption* known;
    std::string value;  // empty for an option that takes none
};

struct CommandLine {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;
    std::string error;  // a usage error, in a few words; empty when none
};

// Splits a command's arguments as getopt_long does: short options bundle ("-fq", "-j4",
// "-fj 4"), a long option's value follows "=" or comes as the next argument, a long option
// may be shortened to any prefix that names one option only, "--" ends the options, and "-"
// (standard input) or anything not starting with '-' is an operand.
CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const KnownOption> known_options);
