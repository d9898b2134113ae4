/*
 * Turns the decode command line into a list of jobs, each an input and its output, and has
 * run_batch convert them. The option handlers fill BatchOptions and a DecodeRequest; then the
 * output format is settled, because the planned output names take their extension from it. Inputs
 * are gathered, jobs planned and collisions refused before the first conversion. Failures met on
 * the way are collected and passed to run_batch with the jobs, while a usage error ends the
 * command at once.
 */
#include "elgtool/commands/decode_command.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

#include "elgtool/batch/interrupt.hpp"
#include "elgtool/batch/job_collisions.hpp"
#include "elgtool/batch/run_batch.hpp"
#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/gather_inputs.hpp"
#include "elgtool/command_line/option_values.hpp"
#include "elgtool/command_line/output_paths.hpp"
#include "elgtool/command_line/parse_number.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/decode_elg.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "elgtool/commands/read_elg_file.hpp"

namespace {

// Chosen by measurement (bench/png_size_run.sh): libdeflate's level 4, each image filtered and
// coded the way its sample shows smallest, writes no more bytes than ImageMagick's default PNG
// on game art, soft backgrounds and photographs, where level 3 writes up to 0.4 % more.
constexpr int default_level = 4;
// The upper end for the check of --level, its help and its completion, so the three agree.
constexpr int smallest_level = 12;

// The one list of formats: --to, its error message and shell completion all draw on it, in this
// order. Two formats share a title, so a title does not identify a format.
constexpr struct {
    std::string_view name;
    OutputFormat format;
    const char* title;  // as messages name it
} formats[] = {{"png", OutputFormat::png, "PNG"},
               {"bmp", OutputFormat::bmp, "BMP"},
               {"bmp5", OutputFormat::bmp5, "BMP"},
               {"pam", OutputFormat::pam, "PAM"}};

// Built at compile time from `formats`, so the choices named in an error cannot drift from those
// accepted.
constexpr auto format_names = [] {
    std::array<std::string_view, std::size(formats)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = formats[i].name;
    return names;
}();

// The name must match exactly. For an unknown one `format` keeps its value, so the caller's
// earlier choice stands.
bool parse_format(const std::string& name, OutputFormat& format) {
    for (const auto& f : formats) {
        if (name == f.name) {
            format = f.format;
            return true;
        }
    }
    return false;
}

const char* format_title(OutputFormat format) {
    for (const auto& f : formats)
        if (f.format == format) return f.title;
    return "";
}

int usage(const std::string& what) {
    return usage_error(what, "decode");
}

// What decode's own options set.
struct DecodeRequest {
    DecodeSettings settings;
    // Tells "--to png" from no --to at all: only without --to may the extension of the output file
    // choose the format.
    bool format_given = false;
};

// decode's own rows, writing into `r`: --to (first in the help), then --level and --strict
// (after where the outputs go).
struct DecodeRows {
    OptionRow to, level, strict;
};

// The handlers write through a reference to `r`, which must outlive the rows. Each returns its
// error text, empty when the value is taken.
DecodeRows decode_rows(DecodeRequest& r) {
    return {
        .to = {"to", 0, "FORMAT",
               "png (default), bmp (as rastify writes), bmp5 (BMP with\n"
               "alpha) or pam; without it, the extension of -o FILE",
               "",
               [&r](const std::string& value) {
                   if (!parse_format(value, r.settings.format))
                       return choice_error("--to", value, format_names);
                   r.format_given = true;
                   return std::string();
               }},
        .level = {"level", 0, "N",
                  "PNG compression, 1 fastest to " + std::to_string(smallest_level) +
                      " smallest (default {default});\n"
                      "a build on zlib (as for Windows) takes 10 to 12 as 9",
                  std::to_string(default_level),
                  [&r](const std::string& value) {
                      std::uint64_t level = 0;
                      // A value outside 1 to 12 leaves the level as it was; one within it fits an
                      // int, so the cast loses nothing.
                      std::string error = number_value("--level", value, 1, smallest_level, level);
                      if (error.empty()) r.settings.level = static_cast<int>(level);
                      return error;
                  }},
        .strict = {"strict", 0, nullptr,
                   "a stream that runs out or is damaged fails its file\n"
                   "(default: warns); a terminator is a proper ending",
                   "",
                   [&r](const std::string&) {
                       r.settings.strict = true;
                       return std::string();
                   }},
    };
}

// The parser's order, shared rows first; decode_help lists the same rows in an order meant for
// reading, so a new option has to be added to both.
std::vector<OptionRow> decode_table(const SharedRows& shared, const DecodeRows& own) {
    std::vector<OptionRow> table = converting_rows(shared);
    table.insert(table.end(), {own.to, own.level, own.strict});
    return table;
}

std::string decode_help(const SharedRows& shared, const DecodeRows& own) {
    // Pointers into `own` and `shared`, which both live until the text is built.
    std::vector<const OptionRow*> rows = {&own.to};
    for (const OptionRow* row : output_help_rows(shared))
        rows.push_back(row);
    rows.insert(rows.end(), {&own.level, &own.strict});
    for (const OptionRow* row : batch_help_rows(shared))
        rows.push_back(row);
    return "usage: elgtool decode [options] INPUT...\n"
           "Converts ELG images (folders: *.elg, any case); each output goes beside its\n"
           "input, its extension replaced, unless -o or --output-dir says otherwise.\n" +
           option_help(rows) + batch_exit_status;
}

}  // namespace

int decode_command(const std::vector<std::string>& args) {
    BatchOptions options;
    Ending ending = Ending::go_on;
    DecodeRequest request;
    DecodeSettings& settings = request.settings;
    // Set before the command line is applied, so that --level can replace it.
    settings.level = default_level;
    const SharedRows shared = shared_rows(options, ending);
    const DecodeRows own = decode_rows(request);
    const std::vector<OptionRow> table = decode_table(shared, own);
    const CommandLine line = parse_command_line(args, table);
    const int ended =
        apply_command_line(line, ending, "decode", [&] { return decode_help(shared, own); });
    if (ended >= 0) return ended;
    const bool format_given = request.format_given;
    options.inputs = line.operands;
    // A list of files counts as input too, so having no operands is an error only without one.
    if (options.inputs.empty() && options.files_from.empty()) return usage("no input given");
    options.all_exist_hint = "(--force replaces them)";
    if (const std::string error = check_output_options(options); !error.empty())
        return usage(error);
    if (!options.output.empty()) {
        // The extension of a named output file says the format, when --to does not.
        const std::string ext = extension_of(options.output);
        // "-o a.pam" gives PAM and "-o a.bmp" plain BMP; bmp5 has to be asked for with --to. Any
        // other extension leaves the format alone and is judged by the check that follows.
        if (!format_given && (ext == "bmp" || ext == "pam")) parse_format(ext, settings.format);
        const std::string error = check_output_name(
            options.output, format_extension(settings.format), format_title(settings.format));
        // With --to given, the format was a choice and the name is at fault, so the hint would not
        // help; the same holds for a name without an extension.
        const bool hint = !format_given && !ext.empty();  // x.jpg: --to may have been meant
        if (!error.empty()) return usage(error + (hint ? ", or choose the format with --to" : ""));
    }

    WalkResult walk;
    std::string error;
    if (!gather_inputs(options, {".elg"}, walk, error)) return usage(error);
    JobPlan plan = plan_jobs(walk.inputs, options, format_extension(settings.format));
    // An empty output stands for standard output. This is tested for all the jobs before any runs,
    // so that no image bytes reach a terminal.
    for (const Job& job : plan.jobs) {
        if (job.output.empty() && isatty(1))
            return usage("standard output is a terminal; name an output with -o");
    }
    // The walk's failures come first, then those of planning. They do not stop the other jobs:
    // run_batch gets both lists.
    std::vector<std::string> failures = failure_lines(walk.failures);
    failures.insert(failures.end(), plan.failures.begin(), plan.failures.end());
    // Needs the complete plan, since two outputs can clash only once all the names are known.
    refuse_collisions(plan.jobs, "", failures, options.jobs);
    // Copied over before run_batch, because the functions below hold `settings` by reference and
    // use it during the run.
    settings.max_pixels = options.max_pixels;
    settings.dry_run = options.dry_run;
    // run_batch knows nothing of ELG: these functions tell it how to convert an input, what to
    // expect from its first bytes, why to refuse it, how many pixels it has and how to read it.
    return run_batch(
        plan.jobs, failures, options,
        [&settings](const Job&, std::span<const std::uint8_t> input, Converted& out) {
            decode_elg(input, settings, out);
        },
        [&settings](std::span<const std::uint8_t> head, std::uint64_t input_size) {
            // Works from the first bytes and the size of the input alone, so it can be asked
            // before the whole file is read.
            return decode_estimate(head, input_size, settings);
        },
        [](std::span<const std::uint8_t> head) {
            return wrong_kind_reason(head, InputKind::elg, "an ELG file");
        },
        input_pixels,
        [](int fd, std::vector<std::uint8_t>& input) {
            // The batch passes `interrupted` to the reader, which compare's read of the same kind
            // of file does without.
            return read_elg_file(fd, input, interrupted);
        });
}

std::vector<ListedOption> decode_option_rows() {
    // The rows as the parser takes them, for listing only: their handlers are never run.
    static BatchOptions options;
    static Ending ending = Ending::go_on;
    static DecodeRequest request;
    std::string names;
    // Gives "png bmp bmp5 pam": a space goes before each name but the first.
    for (const auto& f : formats)
        names += (names.empty() ? "" : " ") + std::string(f.name);
    // The keys "to" and "level" repeat the names in decode_rows and have to change with them; they
    // attach the values that a shell can offer.
    return listed_options(decode_table(shared_rows(options, ending), decode_rows(request)),
                          {{"to", names}, {"level", number_choices(1, smallest_level)}});
}
