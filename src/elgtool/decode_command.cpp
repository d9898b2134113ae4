/*
 * Runs the decode subcommand: turns the command line into batch options and decode settings,
 * gathers the .elg inputs, plans an output for them and leaves the work to run_batch. The output
 * format has to be settled before the output name is checked and the jobs are planned, because
 * both depend on its extension. Usage errors return before run_batch is called, while inputs that
 * fail in the walk or the planning are passed on to it as failure lines. run_batch gets three
 * callbacks: one converts an input, one estimates its memory from its first bytes, and one says
 * whether those bytes are of the wrong kind.
 */
#include "elgtool/decode_command.hpp"

#include <unistd.h>

#include "elgtool/batch_options.hpp"
#include "elgtool/decode_elg.hpp"
#include "elgtool/gather_inputs.hpp"
#include "elgtool/input_kind.hpp"
#include "elgtool/job_collisions.hpp"
#include "elgtool/output_paths.hpp"
#include "elgtool/run_batch.hpp"
#include "elgtool/usage.hpp"

namespace {

// Chosen by measurement on game art (bench/png_settings_bench): libdeflate's level 1 with the
// Up filter writes within 2% of level 6's size at two and a half times its speed.
constexpr int default_level = 1;
constexpr int smallest_level = 12;

// The last field says whether the option takes a value. A new option needs an entry here and a
// branch in the loop of decode_command.
const KnownOption decode_option_specs[] = {
    {"to", 0, true}, {"level", 0, true}, {"strict", 0, false}};

const struct {
    const char* name;
    OutputFormat format;
    const char* title;  // as messages name it
} formats[] = {{"png", OutputFormat::png, "PNG"},
               {"bmp", OutputFormat::bmp, "BMP"},
               {"bmp5", OutputFormat::bmp5, "BMP"},
               {"pam", OutputFormat::pam, "PAM"}};

// Names match exactly, case included; an unknown one leaves format as it was.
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

}  // namespace

int decode_command(const std::vector<std::string>& args) {
    BatchOptions options;
    DecodeSettings settings;
    // The default in DecodeSettings is 0, outside the 1 to 12 that --level accepts, so a usable
    // level is set before the options are read.
    settings.level = default_level;
    bool format_given = false;
    const std::vector<KnownOption> table = option_table(
        {common_option_specs, input_option_specs, batch_option_specs, decode_option_specs});
    const CommandLine line = parse_command_line(args, table);
    if (!line.error.empty()) return usage(line.error);
    for (const ParsedOption& option : line.options) {
        std::string error;
        // Here continue goes on to the next option, while break leaves just the switch, so the
        // branches below see what the batch options did not take.
        switch (apply_batch_option(option, options, error)) {
            case OptionParse::taken: continue;
            case OptionParse::bad: return usage(error);
            case OptionParse::not_mine: break;
        }
        const std::string& value = option.value;
        if (is_option(option, "help")) {
            return print_help(decode_usage());
        } else if (is_option(option, "version")) {
            return print_version();
        } else if (is_option(option, "strict")) {
            settings.strict = true;
        } else if (is_option(option, "to")) {
            if (!parse_format(value, settings.format))
                return usage("--to wants png, bmp, bmp5 or pam, not '" + value + "'");
            format_given = true;
        } else if (is_option(option, "level")) {
            std::uint64_t level = 0;
            if (!parse_number(value, 1, smallest_level, level))
                return usage("--level wants a number from 1 to 12, not '" + value + "'");
            settings.level = static_cast<int>(level);
        }
    }
    options.inputs = line.operands;
    if (options.inputs.empty() && options.files_from.empty()) return usage("no input given");
    options.verbose = options.verbose || (options.dry_run && !options.quiet);
    options.all_exist_hint = "(--force replaces them)";
    if (const std::string error = check_output_options(options); !error.empty())
        return usage(error);
    if (!options.output.empty()) {
        // The extension of a named output file says the format, when --to does not.
        const std::string ext = extension_of(options.output);
        // A name ending in .bmp gives bmp, never bmp5, which has to be asked for with --to. A png
        // extension needs no case here, as png is the default format.
        if (!format_given && (ext == "bmp" || ext == "pam")) parse_format(ext, settings.format);
        const std::string error = check_output_name(
            options.output, format_extension(settings.format), format_title(settings.format));
        const bool hint = !format_given && !ext.empty();  // x.jpg: --to may have been meant
        if (!error.empty()) return usage(error + (hint ? ", or choose the format with --to" : ""));
    }

    WalkResult walk;
    std::string error;
    if (!gather_inputs(options, {".elg"}, walk, error)) return usage(error);
    JobPlan plan = plan_jobs(walk.inputs, options, format_extension(settings.format));
    // An empty output path stands for standard output. The jobs are checked before the batch
    // starts, so image bytes do not end up on a terminal.
    for (const Job& job : plan.jobs) {
        if (job.output.empty() && isatty(1))
            return usage("standard output is a terminal; name an output with -o");
    }
    std::vector<std::string> failures = failure_lines(walk.failures);
    failures.insert(failures.end(), plan.failures.begin(), plan.failures.end());
    refuse_collisions(plan.jobs, "", failures);
    // The callbacks hold settings by reference, so it has to be complete before run_batch starts
    // and stay unchanged until it returns.
    settings.max_pixels = options.max_pixels;
    settings.dry_run = options.dry_run;
    return run_batch(
        plan.jobs, failures, options,
        [&settings](const Job&, std::span<const std::uint8_t> input, Converted& out) {
            decode_elg(input, settings, out);
        },
        [&settings](std::span<const std::uint8_t> head, std::uint64_t input_size) {
            return decode_estimate(head, input_size, settings);
        },
        [](std::span<const std::uint8_t> head) {
            return wrong_kind_reason(head, InputKind::elg, "an ELG file");
        });
}
