#include "elgtool/batch_options.hpp"

#include <charconv>

namespace {

constexpr std::uint64_t most_jobs = 4096;

// Whether args[i] is the option `name` ("-o" or "--output"), alone or with its value attached.
bool is_option(const std::string& arg, const std::string& name) {
    if (arg == name) return true;
    if (name.size() > 2 && name[1] == '-') return arg.rfind(name + "=", 0) == 0;
    return name.size() == 2 && arg.size() > 2 && arg.rfind(name, 0) == 0;
}

}  // namespace

bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty() && value >= low && value <= high;
}

bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value, std::string& error) {
    const std::string& arg = args[i];
    if (arg.size() > name.size()) {
        value = arg.substr(name.size() + (arg[name.size()] == '=' ? 1 : 0));
        return true;
    }
    if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

OptionParse parse_batch_option(const std::vector<std::string>& args, std::size_t& i,
                               BatchOptions& o, std::string& error) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "-f" || arg == "--force") {
        o.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
        o.quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
        o.verbose = true;
    } else if (arg == "--progress") {
        o.progress = 1;
    } else if (arg == "--no-progress") {
        o.progress = 0;
    } else if (arg == "--preserve-time") {
        o.preserve_time = true;
    } else if (arg == "--stdout") {
        o.to_stdout = true;
    } else if (is_option(arg, "-o") || is_option(arg, "--output")) {
        if (!option_value(args, i, arg.rfind("--", 0) == 0 ? "--output" : "-o", value, error)) {
            return OptionParse::bad;
        }
        if (value.empty()) {
            error = "-o needs a path";
            return OptionParse::bad;
        }
        o.output = value;
    } else if (is_option(arg, "-j") || is_option(arg, "--jobs")) {
        if (!option_value(args, i, arg.rfind("--", 0) == 0 ? "--jobs" : "-j", value, error)) {
            return OptionParse::bad;
        }
        std::uint64_t jobs = 0;
        if (!parse_number(value, 0, most_jobs, jobs)) {
            error = "-j wants a number of threads from 0 (every core) to 4096, not '" + value + "'";
            return OptionParse::bad;
        }
        o.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--max-pixels" || arg.rfind("--max-pixels=", 0) == 0) {
        if (!option_value(args, i, "--max-pixels", value, error) ||
            !parse_max_pixels(value, o.max_pixels, error)) {
            return OptionParse::bad;
        }
    } else {
        return OptionParse::not_mine;
    }
    return OptionParse::taken;
}
