/*
 * Turns parsed options into BatchOptions fields and reads the input names that --files-from lists.
 * The tables describe the options, and apply_batch_option picks the field by long name, so a new
 * batch or input row also needs a branch there. apply_report_options handles -h, -V and --json
 * itself and hands it the rest. Only the path of the list is stored at that point; read_file_list
 * gathers its bytes and parse_file_list splits them into names.
 */
#include "elgtool/batch_options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "elgtool/path_separator.hpp"
#include "elgtool/usage.hpp"
#include "imageio/io.hpp"

namespace {

// Inclusive upper bound of -j. The message in apply_batch_option spells the 4096 out, so the two
// change together.
constexpr std::uint64_t most_jobs = 4096;

bool ends_in_separator(const std::string& path) {
    return !path.empty() && is_path_separator(path.back());
}

}  // namespace

const KnownOption common_option_specs[2] = {{"help", 'h', false}, {"version", 'V', false}};

const KnownOption input_option_specs[2] = {{"files-from", 0, true}, {"null", '0', false}};

// The header's extern declaration repeats the size; both must agree when a row is added.
const KnownOption batch_option_specs[12] = {
    {"output", 'o', true},  {"output-dir", 0, true},   {"jobs", 'j', true},
    {"force", 'f', false},  {"quiet", 'q', false},     {"verbose", 'v', false},
    {"progress", 0, false}, {"no-progress", 0, false}, {"preserve-time", 0, false},
    {"stdout", 0, false},   {"max-pixels", 0, true},   {"dry-run", 'n', false},
};

std::vector<KnownOption> option_table(std::initializer_list<std::span<const KnownOption>> parts) {
    std::vector<KnownOption> table;
    for (std::span<const KnownOption> part : parts)
        table.insert(table.end(), part.begin(), part.end());
    return table;
}

bool is_option(const ParsedOption& option, const char* name) {
    return std::strcmp(option.known->name, name) == 0;
}

// Options are taken in command-line order, so the first -h, -V or bad value decides: `-h --jobs x`
// prints the help and never reaches the x. Only a parse error, tested before the loop, outranks
// them.
int apply_report_options(const CommandLine& line, const char* help, const char* command, bool& json,
                         BatchOptions& options) {
    if (!line.error.empty()) return usage_error(line.error, command);
    for (const ParsedOption& option : line.options) {
        std::string error;
        if (is_option(option, "help")) return print_help(help);
        if (is_option(option, "version")) return print_version();
        if (is_option(option, "json")) {
            json = true;
        } else if (apply_batch_option(option, options, error) == OptionParse::bad) {
            return usage_error(error, command);
        }
    }
    return -1;
}

// from_chars reads digits alone for an unsigned type, so "+5", "-1" and " 5" fail, and `at == end`
// refuses a tail as in "12x". The range is tested after `value` is written: "5000" with a high of
// 4096 gives false yet leaves 5000 there, so use `value` only on true.
bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty() && value >= low && value <= high;
}

// A later option overwrites an earlier one: of --progress and --no-progress the last holds. But
// `-o a -o b/` fills both `output` and `output_dir`, since the separator picks the field.
OptionParse apply_batch_option(const ParsedOption& option, BatchOptions& o, std::string& error) {
    const std::string& value = option.value;
    const auto is = [&option](const char* name) { return is_option(option, name); };
    if (is("force")) {
        o.force = true;
    } else if (is("quiet")) {
        o.quiet = true;
    } else if (is("verbose")) {
        o.verbose = true;
    } else if (is("progress")) {
        o.progress = 1;
    } else if (is("no-progress")) {
        o.progress = 0;
    } else if (is("preserve-time")) {
        o.preserve_time = true;
    } else if (is("stdout")) {
        o.to_stdout = true;
    } else if (is("dry-run")) {
        o.dry_run = true;
    } else if (is("null")) {
        o.null_separated = true;
    } else if (is("files-from")) {
        if (value.empty()) {
            error = "--files-from needs a file (-: standard input)";
            return OptionParse::bad;
        }
        o.files_from = value;
    } else if (is("output") || is("output-dir")) {
        if (value.empty()) {
            error = std::string(is("output") ? "-o" : "--output-dir") + " needs a path";
            return OptionParse::bad;
        }
        // -o DIR/, with its separator, says a folder as --output-dir does.
        (is("output-dir") || ends_in_separator(value) ? o.output_dir : o.output) = value;
    } else if (is("jobs")) {
        std::uint64_t jobs = 0;
        if (!parse_number(value, 0, most_jobs, jobs)) {
            error = "-j wants a number of threads from 0 (every core) to 4096, not '" + value + "'";
            return OptionParse::bad;
        }
        // The cast loses nothing: parse_number has held the value to most_jobs.
        o.jobs = static_cast<unsigned>(jobs);
    } else if (is("max-pixels")) {
        if (!parse_max_pixels(value, o.max_pixels, error)) return OptionParse::bad;
    } else {
        return OptionParse::not_mine;
    }
    return OptionParse::taken;
}

std::string read_file_list(const std::string& path, bool null_separated,
                           std::vector<std::string>& names, std::vector<WalkFailure>* refused) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? 0 : open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return "--files-from " + path + ": could not open (" + std::strerror(errno) + ")";
    std::vector<std::uint8_t> bytes;
    const int error = read_all(fd, bytes);
    // The read error is already held in `error`, so close cannot overwrite it through errno.
    // Standard input was not opened here and stays open.
    if (!from_stdin) close(fd);
    if (error != 0)
        return "--files-from " + path + ": could not read (" + std::strerror(error) + ")";
    std::vector<WalkFailure> failed;
    parse_file_list(bytes, path, null_separated, names, failed);
    if (refused != nullptr) {
        refused->insert(refused->end(), failed.begin(), failed.end());
    } else if (!failed.empty()) {
        // Only the first refused line is told, and the good names of the whole list are in `names`
        // by then.
        return failed.front().path + ": " + failed.front().reason;
    }
    return "";
}

void parse_file_list(std::span<const std::uint8_t> bytes, const std::string& path,
                     bool null_separated, std::vector<std::string>& names,
                     std::vector<WalkFailure>& refused) {
    const char end = null_separated ? '\0' : '\n';
    std::string name;
    // Counts from 1 and moves on for empty lines too, so a refusal gives the line's place in the
    // list, not among the names.
    std::uint64_t line = 1;
    const auto take = [&] {
        // A list written on Windows ends its lines with "\r\n".
        if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
        // The system would read such a name only up to its NUL: another file than the one meant.
        if (name.find('\0') != std::string::npos) {
            refused.push_back({"--files-from " + path + ", line " + std::to_string(line),
                               "contains a NUL byte (names from find -print0 need -0)"});
        } else if (!name.empty()) {
            names.push_back(name);
        }
        name.clear();
        ++line;
    };
    for (const std::uint8_t byte : bytes) {
        if (char(byte) != end) {
            name += char(byte);
            continue;
        }
        take();
    }
    // The last name may lack its terminator; after a final terminator `name` is empty and nothing
    // is left to take.
    if (!name.empty()) take();
}
