/*
 * Builds the option rows that converting commands share, and reads the lists of inputs that
 * --files-from names. Each row carries a callback that writes straight into the caller's
 * BatchOptions or Ending, so parsing a command line fills both with no later copying step.
 * shared_rows comes first; the functions after it arrange its rows for parsing or for help, and
 * apply_command_line then runs the parse and turns its result into an exit status or a sign to go
 * on. List reading is separate: one function fetches the bytes, the other cuts them into names.
 */
#include "elgtool/command_line/batch_options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "elgtool/command_line/parse_number.hpp"
#include "elgtool/command_line/path_separator.hpp"
#include "elgtool/command_line/usage.hpp"
#include "imageio/io.hpp"

namespace {

// The upper bound of -j, low enough that the parsed 64-bit number fits an unsigned when it is
// narrowed.
constexpr std::uint64_t most_jobs = 4096;

bool ends_in_separator(const std::string& path) {
    // The emptiness test has to come first, since back() on an empty string is undefined.
    return !path.empty() && is_path_separator(path.back());
}

}  // namespace

// The callbacks hold references to `o` and `ending`, and copies of a row hold the same ones, so
// both objects must outlive every row made here. A callback returns an empty string when it took
// the value, else the message to show.
SharedRows shared_rows(BatchOptions& o, Ending& ending) {
    const auto flag = [](bool& to) {
        return [&to](const std::string&) {
            to = true;
            // Spelled as std::string, not "", because a lambda's deduced return type must be the
            // same in every return, and the rows' callbacks share this form.
            return std::string();
        };
    };
    const auto progress = [&o](int shown) {
        return [&o, shown](const std::string&) {
            o.progress = shown;
            return std::string();
        };
    };
    const auto ends = [&ending](Ending with) {
        return [&ending, with](const std::string&) {
            ending = with;
            return std::string();
        };
    };
    const auto path = [&o](const char* said, bool folder) {
        return [&o, said, folder](const std::string& value) {
            // With `folder` false, "-o out/" sets output_dir and "-o out" sets output;
            // --output-dir sets output_dir either way. The other field is left as it was, so both
            // can end up set.
            if (value.empty()) return std::string(said) + " needs a path";
            // -o DIR/, with its separator, says a folder as --output-dir does.
            (folder || ends_in_separator(value) ? o.output_dir : o.output) = value;
            return std::string();
        };
    };
    SharedRows rows{
        .help = {"help", 'h', nullptr, "this text", "", ends(Ending::help)},
        .version = {"version", 'V', nullptr, "the version", "", ends(Ending::version)},
        .files_from = {"files-from", 0, "FILE",
                       "read INPUTs from FILE, one a line (-: standard input)", "",
                       [&o](const std::string& value) {
                           if (value.empty())
                               return std::string("--files-from needs a file (-: standard input)");
                           o.files_from = value;
                           return std::string();
                       }},
        .null = {"null", '0', nullptr, "the names of --files-from end with NUL (find -print0)", "",
                 flag(o.null_separated)},
        .output = {"output", 'o', "FILE", "the output file of the one INPUT", "",
                   path("-o", false)},
        .output_dir = {"output-dir", 0, "DIR",
                       "the outputs below DIR, each folder INPUT's tree mirrored\n"
                       "(-o DIR/, with its separator, says the same)",
                       "", path("--output-dir", true)},
        .jobs = {"jobs", 'j', "N",
                 "threads (default {default}: every core), within half the memory",
                 std::to_string(BatchOptions{}.jobs),
                 [&o](const std::string& value) {
                     std::uint64_t jobs = 0;
                     if (!parse_number(value, 0, most_jobs, jobs)) {
                         return "-j wants a number of threads from 0 (every core) to " +
                                std::to_string(most_jobs) + ", not '" + value + "'";
                     }
                     o.jobs = static_cast<unsigned>(jobs);
                     return std::string();
                 }},
        .force = {"force", 'f', nullptr,
                  "replace existing outputs, through symbolic links too\n"
                  "(default: a folder's are skipped and counted, a named one\n"
                  "is refused)",
                  "", flag(o.force)},
        .quiet = {"quiet", 'q', nullptr, "say failures only", "", flag(o.quiet)},
        .verbose = {"verbose", 'v', nullptr,
                    "a line for every file, skipped ones included, and for\n"
                    "stale temporary files removed",
                    "", flag(o.verbose)},
        .progress = {"progress", 0, nullptr,
                     "show the progress line (default: when stderr is a tty)", "", progress(1)},
        .no_progress = {"no-progress", 0, nullptr, "never show it", "", progress(0)},
        .preserve_time = {"preserve-time", 0, nullptr,
                          "give each output the modification time of its input", "",
                          flag(o.preserve_time)},
        .to_stdout = {"stdout", 0, nullptr, "write the one INPUT's output to standard output", "",
                      flag(o.to_stdout)},
        .max_pixels = {"max-pixels", 0, "N",
                       "refuse larger images (default {default}; 0: no limit)",
                       std::to_string(default_max_pixels),
                       [&o](const std::string& value) {
                           std::string error;
                           // The result is told by `error` alone: left empty, it means the value
                           // was taken.
                           parse_max_pixels(value, o.max_pixels, error);
                           return error;
                       }},
        .dry_run = {"dry-run", 'n', nullptr,
                    "list every decision in the inputs' order (unchanged\n"
                    "files with -v) and write nothing; the exit status is the\n"
                    "one the run would give",
                    "", flag(o.dry_run)},
    };
    return rows;
}

// The rows are copied, yet their callbacks still write to the objects given to shared_rows. A new
// shared row must be added here to be parsed, and to one of the two help lists below to be shown;
// those lists split these sixteen rows between them without overlap.
std::vector<OptionRow> converting_rows(const SharedRows& r) {
    return {r.help,          r.version,   r.files_from, r.null,    r.output,   r.output_dir,
            r.jobs,          r.force,     r.quiet,      r.verbose, r.progress, r.no_progress,
            r.preserve_time, r.to_stdout, r.max_pixels, r.dry_run};
}

// The pointers lead into `r`, which must therefore outlive the list; a temporary would leave them
// dangling.
std::vector<const OptionRow*> output_help_rows(const SharedRows& r) {
    return {&r.output, &r.output_dir, &r.to_stdout, &r.force, &r.dry_run};
}

std::vector<const OptionRow*> batch_help_rows(const SharedRows& r) {
    return {&r.preserve_time, &r.jobs,    &r.max_pixels, &r.files_from, &r.null,   &r.progress,
            &r.no_progress,   &r.verbose, &r.quiet,      &r.help,       &r.version};
}

const char* const batch_exit_status =
    "Exit status: 0 nothing failed, 1 some file failed or none was found, 2 usage\n"
    "error.\n";

// Works on its own copy of the row, so the shared one keeps its text for other commands.
OptionRow with_help(OptionRow row, std::string help) {
    row.help = std::move(help);
    return row;
}

// `ending` must be the object given to shared_rows: it is const here, but the callbacks change it
// during apply_options, which is why it is tested only afterwards. A usage error wins over -h and
// -V. The help text is built only when asked for, and -1 means carry on, as no exit status has
// that value.
int apply_command_line(const CommandLine& line, const Ending& ending, const char* command,
                       const std::function<std::string()>& help) {
    if (const std::string error = apply_options(line, ending); !error.empty())
        return usage_error(error, command);
    if (ending == Ending::help) return print_help(help().c_str());
    if (ending == Ending::version) return print_version();
    return -1;
}

std::string read_file_list(const std::string& path, bool null_separated,
                           std::vector<std::string>& names, std::vector<WalkFailure>* refused) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? 0 : open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return "--files-from " + path + ": could not open (" + std::strerror(errno) + ")";
    std::vector<std::uint8_t> bytes;
    const int error = read_all(fd, bytes);
    // Closed before the error is looked at, so that both outcomes release it; standard input is
    // not ours to close.
    if (!from_stdin) close(fd);
    if (error != 0)
        return "--files-from " + path + ": could not read (" + std::strerror(error) + ")";
    std::vector<WalkFailure> failed;
    parse_file_list(bytes, path, null_separated, names, failed);
    // Without `refused`, only the first bad line is reported, and by then `names` already holds
    // the good ones.
    if (refused != nullptr) {
        refused->insert(refused->end(), failed.begin(), failed.end());
    } else if (!failed.empty()) {
        return failed.front().path + ": " + failed.front().reason;
    }
    return "";
}

void parse_file_list(std::span<const std::uint8_t> bytes, const std::string& path,
                     bool null_separated, std::vector<std::string>& names,
                     std::vector<WalkFailure>& refused) {
    const char end = null_separated ? '\0' : '\n';
    std::string name;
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
    // The last name may lack its terminator; a list that ends with one leaves nothing here.
    if (!name.empty()) take();
}
