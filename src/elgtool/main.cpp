/*
 * Turns the argument vector into strings, takes the first one as a command, help or version word,
 * and passes those after it to that command's function. What the chosen function returns becomes
 * the exit status. Words are matched exactly, so an abbreviated or unknown command ends in
 * usage_error.
 */
#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/compare_command.hpp"
#include "elgtool/commands/decode_command.hpp"
#include "elgtool/commands/encode_command.hpp"
#include "elgtool/commands/info_command.hpp"

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Image bytes pass through standard input and output unchanged, as on every other system.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    // With an argc of 0 there is no program name to skip, and starting at argv + 1 would put the
    // range's start past its end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return usage_error("no command given", "");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help") return print_help(main_usage());
    if (command == "-V" || command == "--version") return print_version();
    if (command == "info") return info_command(rest);
    if (command == "decode") return decode_command(rest);
    if (command == "encode") return encode_command(rest);
    if (command == "compare") return compare_command(rest);
    return usage_error("unknown command '" + command + "'", "");
}
