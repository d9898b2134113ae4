#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

// What an option does with its value ("" for one that takes none): gives "" or what is wrong
// with the value, a usage error in a few words.
using OptionHandler = std::function<std::string(const std::string& value)>;

// One option of a command, and all that is said of it: the parser reads its name, its letter
// and whether it takes a value, the help its lines, and the command runs its handler.
struct OptionRow {
    const char* name;           // "--name", without the dashes
    char letter;                // "-letter"; 0: no short form
    const char* value;          // the value's name in the help ("N", "FILE"); nullptr: takes none
    std::string help;           // its lines in the help, "\n" between them; "" when it shares the
                                // lines of the row before (listed beside it: "--aux1 N, --aux2 N")
    std::string default_value;  // what the help says where its lines hold "{default}"
    OptionHandler apply;
};

struct ParsedOption {
    const OptionRow* row;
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
// An ambiguous prefix names its candidates in the order of `rows`.
CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const OptionRow> rows);

// What a command does once its options are applied: -h and -V end it at once.
enum class Ending { go_on, help, version };

// Runs the handler of each option of `line`, in the order given, until one fails or sets
// `ending` (-h, -V, whose handlers write to it): gives "" or the usage error (the line's own,
// else the handler's).
std::string apply_options(const CommandLine& line, const Ending& ending);
