/*
 * Builds the help texts, and prints them, the version and usage errors. option_help sets option
 * names and their help in two columns, with the names spelled by option_names. Usage errors go to
 * stderr and give 2, while help and version go to stdout and give 0.
 */
#include "elgtool/command_line/usage.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "elg/elg.h"

std::string main_usage(std::span<const CommandListing> commands) {
    // Each command's summary starts in this column.
    constexpr std::size_t summary_column = 43;
    std::string text;
    for (const CommandListing& command : commands) {
        std::string line = (text.empty() ? "usage: elgtool " : "       elgtool ") +
                           std::string(command.name) + " [options] " + command.operands;
        // Pads to the summary column, or by one space when the line already has 43 characters or
        // more, so that resize never cuts the operands.
        line.resize(std::max(summary_column, line.size() + 1), ' ');
        text += line + command.summary + "\n";
    }
    return text +
           "       elgtool -h | -V\n"
           "An INPUT is a file, a folder (searched below for the files the command reads)\n"
           "or - (standard input). 'elgtool COMMAND --help' lists the options of COMMAND.\n";
}

namespace {

// Where the help of an option begins, after "  " and its names.
constexpr std::size_t help_column = 22;

std::string option_names(const OptionRow& row) {
    std::string names = row.letter != 0 ? std::string("-") + row.letter + ", --" : "--";
    names += row.name;
    if (row.value != nullptr) names += std::string(" ") + row.value;
    return names;
}

}  // namespace

std::string option_help(std::span<const OptionRow* const> rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->help.empty()) continue;  // listed beside the row before
        std::string names = "  " + option_names(*rows[i]);
        // Gathers the rows right after this one that have no help, up to the next that has some;
        // the outer loop then skips them.
        for (std::size_t next = i + 1; next < rows.size() && rows[next]->help.empty(); ++next)
            names += ", " + option_names(*rows[next]);
        std::string help = rows[i]->help;
        if (const std::size_t at = help.find("{default}"); at != std::string::npos)
            help.replace(at, std::string_view("{default}").size(), rows[i]->default_value);
        text += names;
        // Keeps at least two spaces before the help: names of 20 characters still share its line,
        // while 21 push the help to the next.
        if (names.size() + 2 <= help_column) {
            text += std::string(help_column - names.size(), ' ');
        } else {
            text += "\n" + std::string(help_column, ' ');
        }
        for (const char c : help)
            text += c == '\n' ? "\n" + std::string(help_column, ' ') : std::string(1, c);
        text += '\n';
    }
    return text;
}

int usage_error(const std::string& what, const std::string& command) {
    const std::string help = command.empty() ? "elgtool --help" : "elgtool " + command + " --help";
    std::fprintf(stderr, "elgtool: %s\nTry '%s'.\n", what.c_str(), help.c_str());
    return 2;
}

int print_version() {
    std::printf("elgtool %s\n", elg_version());
    return 0;
}

int print_help(const char* usage) {
    // Written as it stands, so a '%' in the text is no format and no newline is added.
    std::fputs(usage, stdout);
    return 0;
}
