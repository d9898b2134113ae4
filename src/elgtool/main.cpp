#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/compare_command.hpp"
#include "elgtool/commands/decode_command.hpp"
#include "elgtool/commands/encode_command.hpp"
#include "elgtool/commands/info_command.hpp"

namespace {

// The commands, in the order the help lists them; shell completion is made from the same rows.
const CommandListing commands[] = {
    {"info", "INPUT...", "headers, and how each stream ends", "elg", info_command,
     info_option_rows},
    {"decode", "INPUT...", "ELG to PNG, BMP or PAM", "elg", decode_command, decode_option_rows},
    {"encode", "INPUT...", "PNG or BMP to ELG", "png bmp", encode_command, encode_option_rows},
    {"compare", "A B", "whether two images (or trees) match", "elg png bmp", compare_command,
     compare_option_rows},
};

// elgtool --completion bash|zsh|fish: the script a shell's completion loads, for the packages
// to install; not in the help, since users take it from there.
int print_completion(const std::vector<std::string>& args) {
    const std::string script = args.size() == 1 ? completion_script(args[0], commands) : "";
    if (script.empty()) return usage_error("--completion wants bash, zsh or fish", "");
    std::fputs(script.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Image bytes pass through standard input and output unchanged, as on every other system.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return usage_error("no command given", "");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help") return print_help(main_usage(commands).c_str());
    if (command == "-V" || command == "--version") return print_version();
    if (command == "--completion") return print_completion(rest);
    for (const CommandListing& listed : commands)
        if (command == listed.name) return listed.run(rest);
    return usage_error("unknown command '" + command + "'", "");
}
