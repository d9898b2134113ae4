/*
 * Splits command-line arguments into options and operands by the caller's table of specs.
 * parse_command_line goes through the arguments once, looks long names up with find_long and
 * single letters with find_short, and appends what it finds in the order given, so a repeated
 * option appears repeatedly. The first error ends the parse: its text goes into the result's
 * `error`, beside whatever was gathered before it.
 */
#include "elgtool/option_parser.hpp"

#include <string_view>

namespace {

// The option that `name` names: exactly, or as the prefix of one option only.
const OptionSpec* find_long(std::string_view name, std::span<const OptionSpec> specs,
                            std::string& error) {
    std::vector<const OptionSpec*> candidates;
    for (const OptionSpec& spec : specs) {
        const std::string_view full = spec.name;
        // An exact name wins even when longer names that begin with it were collected before: with
        // "output-dir" and "output" in the table, --output is not ambiguous, while --outp is.
        if (full == name) return &spec;
        if (full.substr(0, name.size()) == name) candidates.push_back(&spec);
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

const OptionSpec* find_short(char letter, std::span<const OptionSpec> specs) {
    for (const OptionSpec& spec : specs)
        if (spec.letter == letter) return &spec;
    return nullptr;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const OptionSpec> specs) {
    CommandLine line;
    const auto fail = [&line](const std::string& error) {
        line.error = error;
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and so becomes an operand. Operands may stand
        // between options.
        if (arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
        } else if (arg == "--") {
            // What follows "--" is taken as operands unread, so that names beginning with a dash
            // can be given.
            line.operands.insert(line.operands.end(), args.begin() + long(i) + 1, args.end());
            break;
        } else if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // `equals` counts from the start of the argument, dashes included: in "--jobs=4" it is
            // 6, and the name is the 4 characters from position 2.
            const std::string_view name = std::string_view(arg).substr(
                2, equals == std::string::npos ? arg.npos : equals - 2);
            std::string error;
            const OptionSpec* spec = find_long(name, specs, error);
            if (spec == nullptr) return fail(error);
            if (!spec->takes_value && equals != std::string::npos)
                return fail("option --" + std::string(spec->name) + " takes no value");
            std::string value;
            if (equals != std::string::npos) {
                // "--name=" gives an empty value here; the next argument is not taken in its
                // place.
                value = arg.substr(equals + 1);
            } else if (spec->takes_value) {
                if (i + 1 >= args.size())
                    return fail("option --" + std::string(spec->name) + " needs a value");
                // Moves `i` on, so that the loop does not read the value again as an argument. The
                // value is taken even when it begins with a dash.
                value = args[++i];
            }
            line.options.push_back({spec, value});
        } else {
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const OptionSpec* spec = find_short(arg[at], specs);
                if (spec == nullptr) return fail("unknown option -" + std::string(1, arg[at]));
                if (!spec->takes_value) {
                    line.options.push_back({spec, ""});
                    continue;
                }
                // An option with a value ends the group of letters, as the rest is its value: if
                // only o takes one, "-qofile" is q, then o with "file", and "-qo" takes the next
                // argument.
                std::string value = arg.substr(at + 1);
                if (value.empty()) {
                    if (i + 1 >= args.size())
                        return fail("option -" + std::string(1, arg[at]) + " needs a value");
                    value = args[++i];
                }
                line.options.push_back({spec, value});
                break;
            }
        }
    }
    return line;
}
