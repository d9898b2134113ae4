#include "elgtool/decode_command.hpp"

#include <unistd.h>

#include <cstdio>

#include "elgtool/batch_options.hpp"
#include "elgtool/decode_elg.hpp"
#include "elgtool/input_walk.hpp"
#include "elgtool/output_paths.hpp"
#include "elgtool/run_batch.hpp"
#include "elgtool/usage.hpp"

namespace {

// Chosen by measurement on game art (bench/png_settings_bench): libdeflate's level 1 with the
// Up filter writes within 2% of level 6's size at two and a half times its speed.
constexpr int default_level = 1;
constexpr int smallest_level = 12;

bool parse_format(const std::string& name, OutputFormat& format) {
    const struct {
        const char* name;
        OutputFormat format;
    } formats[] = {{"png", OutputFormat::png},
                   {"bmp", OutputFormat::bmp},
                   {"bmp5", OutputFormat::bmp5},
                   {"pam", OutputFormat::pam}};
    for (const auto& f : formats) {
        if (name == f.name) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int decode_command(const std::vector<std::string>& args) {
    BatchOptions options;
    DecodeSettings settings;
    settings.level = default_level;
    bool format_given = false;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        std::string error, value;
        switch (parse_batch_option(args, i, options, error)) {
            case OptionParse::taken: continue;
            case OptionParse::bad: return usage_error(error, decode_usage());
            case OptionParse::not_mine: break;
        }
        if (arg == "--") {
            options_done = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(decode_usage(), stdout);
            return 0;
        } else if (arg == "--strict") {
            settings.strict = true;
        } else if (arg == "--to" || arg.rfind("--to=", 0) == 0) {
            if (!option_value(args, i, "--to", value, error))
                return usage_error(error, decode_usage());
            if (!parse_format(value, settings.format)) {
                return usage_error("--to wants png, bmp, bmp5 or pam, not '" + value + "'",
                                   decode_usage());
            }
            format_given = true;
        } else if (arg == "--level" || arg.rfind("--level=", 0) == 0) {
            if (!option_value(args, i, "--level", value, error))
                return usage_error(error, decode_usage());
            std::uint64_t level = 0;
            if (!parse_number(value, 1, smallest_level, level)) {
                return usage_error("--level wants a number from 1 to 12, not '" + value + "'",
                                   decode_usage());
            }
            settings.level = static_cast<int>(level);
        } else {
            return usage_error("unknown option " + arg, decode_usage());
        }
    }
    if (options.inputs.empty()) return usage_error("no input given", decode_usage());
    // A named output file whose extension says the format, when --to does not.
    if (!format_given && !options.output.empty()) {
        if (ends_with(options.output, ".bmp") || ends_with(options.output, ".BMP")) {
            settings.format = OutputFormat::bmp;
        } else if (ends_with(options.output, ".pam") || ends_with(options.output, ".PAM")) {
            settings.format = OutputFormat::pam;
        }
    }

    const WalkResult walk = walk_inputs(options.inputs, {".elg"});
    const JobPlan plan = plan_jobs(walk.inputs, options, format_extension(settings.format));
    if (!plan.usage_error.empty()) return usage_error(plan.usage_error, decode_usage());
    for (const Job& job : plan.jobs) {
        if (job.output.empty() && isatty(1)) {
            return usage_error("standard output is a terminal; name an output with -o",
                               decode_usage());
        }
    }
    settings.max_pixels = options.max_pixels;
    return run_batch(
        plan.jobs, walk.failures, options,
        [&settings](std::span<const std::uint8_t> input, Converted& out) {
            decode_elg(input, settings, out);
        },
        [&settings](std::span<const std::uint8_t> head, std::uint64_t input_size) {
            return decode_estimate(head, input_size, settings);
        });
}
