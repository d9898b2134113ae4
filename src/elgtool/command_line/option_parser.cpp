/*
 * Turns a command's argument strings into options and operands, then runs the options' handlers.
 * Parsing only records matches and the first usage error, so no handler runs until the whole line
 * has been split. Each recorded option points into the caller's `rows`, which must therefore
 * outlive the CommandLine.
 */
#include "elgtool/command_line/option_parser.hpp"

#include <string_view>

namespace {

// The option that `name` names: exactly, or as the prefix of one option only.
const OptionRow* find_long(std::string_view name, std::span<const OptionRow> rows,
                           std::string& error) {
    std::vector<const OptionRow*> candidates;
    for (const OptionRow& known : rows) {
        const std::string_view full = known.name;
        // An exact name wins at once, even over longer names that share it: with rows "output" and
        // "output-dir", "--output" is the first, while "--out" is ambiguous. The loop can't stop
        // at a first prefix match, since the exact name may come later.
        if (full == name) return &known;
        if (full.substr(0, name.size()) == name) candidates.push_back(&known);
    }
    if (candidates.size() == 1) return candidates[0];
    if (candidates.empty()) {
        error = "unknown option --" + std::string(name);
        return nullptr;
    }
    error = "option --" + std::string(name) + " is ambiguous: it could be";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        error += std::string(i == 0                      ? " --"
                             : i + 1 < candidates.size() ? ", --"
                                                         : " or --") +
                 candidates[i]->name;
    return nullptr;
}

const OptionRow* find_short(char letter, std::span<const OptionRow> rows) {
    for (const OptionRow& known : rows)
        if (known.letter == letter) return &known;
    return nullptr;
}

bool takes_value(const OptionRow& row) {
    return row.value != nullptr;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const OptionRow> rows) {
    CommandLine line;
    // The line returned keeps what was parsed before the error, so `error` must be checked before
    // the rest is used.
    const auto fail = [&line](const std::string& error) {
        line.error = error;
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
        } else if (arg == "--") {
            line.operands.insert(line.operands.end(), args.begin() + long(i) + 1, args.end());
            break;
        } else if (arg[1] == '-') {
            // The first "=" splits, so a value may hold others: "--output=a=b" gives "a=b".
            const std::size_t equals = arg.find('=');
            const std::string_view name = std::string_view(arg).substr(
                2, equals == std::string::npos ? arg.npos : equals - 2);
            std::string error;
            const OptionRow* known = find_long(name, rows, error);
            if (known == nullptr) return fail(error);
            if (!takes_value(*known) && equals != std::string::npos)
                return fail("option --" + std::string(known->name) + " takes no value");
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (takes_value(*known)) {
                if (i + 1 >= args.size())
                    return fail("option --" + std::string(known->name) + " needs a value");
                // The next argument is taken whatever it looks like, even "--" or "-q"; advancing
                // `i` keeps it from being parsed again.
                value = args[++i];
            }
            line.options.push_back({known, value});
        } else {
            // In "-fj4", f takes no value and the loop goes on; j takes the rest, "4", and ends
            // the bundle.
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const OptionRow* known = find_short(arg[at], rows);
                if (known == nullptr) return fail("unknown option -" + std::string(1, arg[at]));
                if (!takes_value(*known)) {
                    line.options.push_back({known, ""});
                    continue;
                }
                std::string value = arg.substr(at + 1);
                // Unlike "--name=", which passes an empty value, a letter with nothing after it
                // takes the next argument.
                if (value.empty()) {
                    if (i + 1 >= args.size())
                        return fail("option -" + std::string(1, arg[at]) + " needs a value");
                    value = args[++i];
                }
                line.options.push_back({known, value});
                break;
            }
        }
    }
    return line;
}

std::string apply_options(const CommandLine& line, const Ending& ending) {
    // A parse error anywhere comes before every handler, so "-h" with an unknown option gives the
    // error.
    if (!line.error.empty()) return line.error;
    for (const ParsedOption& option : line.options) {
        if (std::string error = option.row->apply(option.value); !error.empty()) return error;
        // `ending` is a reference that handlers change, so it is read again after each one;
        // options after -h are not applied.
        if (ending != Ending::go_on) break;
    }
    return "";
}
