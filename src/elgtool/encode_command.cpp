/*
 * Runs the encode subcommand: reads the command line into an EncodeRequest, finds the PNG and BMP
 * inputs, plans their .elg outputs and has run_batch call encode_image on them. An argument that
 * is not an input is offered to the shared batch options first, then to encode's own, and last
 * compared with the end-of-options mark and the help options. Rules that involve several options
 * are checked after the whole line is read, so the order of the options does not matter to them.
 * The --like rule waits longer still, until the walk and the plan have shown how many inputs there
 * are.
 */
#include "elgtool/encode_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "elg/elg.h"
#include "elgtool/batch_options.hpp"
#include "elgtool/encode_image.hpp"
#include "elgtool/input_walk.hpp"
#include "elgtool/output_paths.hpp"
#include "elgtool/run_batch.hpp"
#include "elgtool/usage.hpp"
#include "imageio/io.hpp"

namespace {

constexpr std::uint64_t largest_aux = 0xFFFF;  // the long headers keep 16 bits of each
// The message for a bad --level and the usage text spell this bound out as 9, so they have to
// change with it.
constexpr std::uint64_t smallest_level = 9;

// "--name" given as "--name V" or "--name=V".
bool is_valued(const std::string& arg, const char* name) {
    // An argument shorter than the name fails the comparison, so arg[n] is read only when there is
    // a character at n or the string ends there. "--level" and "--level=9" match; "--levels" does
    // not, as its next character is no equals sign.
    const std::size_t n = std::strlen(name);
    return arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=');
}

// Reads the --like file; gives "" or what is wrong with it.
std::string read_like(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return "--like " + path + ": could not open (" + std::strerror(errno) + ")";
    const int error = read_all(fd, bytes);
    close(fd);
    if (error != 0) return "--like " + path + ": could not read (" + std::strerror(error) + ")";
    // Reading the header is just a test that the file is usable, and info is dropped afterwards.
    // The caller keeps the whole file in bytes, as encode_image gets it through the settings.
    elg_info info{};
    const elg_status status = elg_read_info(bytes.data(), bytes.size(), &info);
    if (status != ELG_OK) return "--like " + path + ": " + elg_status_text(status);
    return "";
}

// What the command line asks of encode beyond the shared options.
struct EncodeRequest {
    BatchOptions batch;
    EncodeSettings settings;
    std::string like_path;
    // These record that an option was given at all, which its value cannot tell: --form short
    // stores 0 and so may --aux1, yet both clash with --like.
    bool form_given = false, aux_given = false;
};

// Reads encode's own option at args[i] (and its value, advancing i); `error` says what is
// wrong for `bad`.
OptionParse parse_encode_option(const std::vector<std::string>& args, std::size_t& i,
                                EncodeRequest& r, std::string& error) {
    const std::string& arg = args[i];
    std::string value;
    std::uint64_t number = 0;
    // Sets the message and gives the result that goes with it, so that a failed check below is a
    // single return.
    const auto wrong = [&](const std::string& what) {
        error = what;
        return OptionParse::bad;
    };
    if (is_valued(arg, "--depth")) {
        if (!option_value(args, i, "--depth", value, error)) return OptionParse::bad;
        if (value != "24" && value != "32")
            return wrong("--depth wants 24 or 32, not '" + value + "'");
        r.settings.depth = value == "24" ? 24 : 32;
    } else if (is_valued(arg, "--level")) {
        if (!option_value(args, i, "--level", value, error)) return OptionParse::bad;
        if (!parse_number(value, 1, smallest_level, number))
            return wrong("--level wants a number from 1 to 9, not '" + value + "'");
        r.settings.level = static_cast<int>(number);
    } else if (is_valued(arg, "--form")) {
        if (!option_value(args, i, "--form", value, error)) return OptionParse::bad;
        if (value != "short" && value != "1" && value != "2")
            return wrong("--form wants short, 1 or 2, not '" + value + "'");
        // The short form is stored as 0, the value that encode_command tests for when --aux1 or
        // --aux2 was given.
        r.settings.form = value == "short" ? 0 : value == "1" ? 1 : 2;
        r.form_given = true;
    } else if (is_valued(arg, "--aux1") || is_valued(arg, "--aux2")) {
        // Both names are 6 characters long, so this cuts "--aux1=5" down to "--aux1" and leaves
        // the form without a value as it is. The bare name then serves option_value, the message
        // and the choice of field.
        const std::string name = arg.substr(0, 6);
        if (!option_value(args, i, name, value, error)) return OptionParse::bad;
        // The bound keeps the conversion to 32 bits exact: 65535 is taken, 65536 is refused.
        if (!parse_number(value, 0, largest_aux, number))
            return wrong(name + " wants a number from 0 to 65535, not '" + value + "'");
        (name == "--aux1" ? r.settings.aux1 : r.settings.aux2) = static_cast<std::uint32_t>(number);
        r.aux_given = true;
    } else if (is_valued(arg, "--like")) {
        if (!option_value(args, i, "--like", r.like_path, error)) return OptionParse::bad;
        // An empty path means later on that --like was not given, so "--like=" is refused here and
        // not silently ignored.
        if (r.like_path.empty()) return wrong("--like needs an ELG file");
    } else {
        return OptionParse::not_mine;
    }
    return OptionParse::taken;
}

}  // namespace

// Serves both --help and usage errors. The limits are written out as text, so a change to
// largest_aux, smallest_level or a default has to be made here too.
const char* encode_usage() {
    return "usage: elgtool encode [options] INPUT...\n"
           "Converts PNG and BMP images (folders: *.png and *.bmp, any case) to ELG; each\n"
           "output goes beside its input unless -o says otherwise.\n"
           "  --depth 24|32     24: colour only (alpha is dropped); default: 24 when every\n"
           "                    pixel is opaque, else 32\n"
           "  --level N         1 fastest to 9 smallest (default: the library's)\n"
           "  --form short|1|2  header: the short form (default) or a long form\n"
           "  --aux1/--aux2 N   a long form's aux fields, 0 to 65535 (default 0)\n"
           "  --like FILE.elg   keep that file's header form, first bytes, aux fields and\n"
           "                    chunks (one input only)\n"
           "  -o PATH           a folder (inputs mirrored below it) or, for one input, the file\n"
           "  -j N              threads (default 0: every core)\n"
           "  --max-pixels N    refuse larger images (default 268435456, 1 GiB of RGBA;\n"
           "                    0: no limit)\n"
           "  -f, --force       replace existing outputs (default: skip them)\n"
           "  --stdout          write the output of the one input to standard output\n"
           "  --preserve-time   give each output the modification time of its input\n"
           "  --progress        show the progress line (default: when stderr is a terminal)\n"
           "  --no-progress     never show it\n"
           "  -q, --quiet       say failures only\n"
           "  -h, --help        this text\n"
           "Exit status: 0 nothing failed, 1 some file failed, 2 usage error.\n";
}

int encode_command(const std::vector<std::string>& args) {
    EncodeRequest request;
    BatchOptions& options = request.batch;
    EncodeSettings& settings = request.settings;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Inputs are whatever follows "--", a lone "-", and arguments that do not begin with a
        // dash. The test for an empty argument comes before arg[0] is looked at; an empty one is
        // kept as an input.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        std::string error;
        OptionParse parse = parse_batch_option(args, i, options, error);
        // Encode's own options are tried only when the shared ones do not know the argument, so a
        // name known to both would go to the shared ones.
        if (parse == OptionParse::not_mine) parse = parse_encode_option(args, i, request, error);
        if (parse == OptionParse::taken) continue;
        if (parse == OptionParse::bad) return usage_error(error, encode_usage());
        // Arguments after this one are taken as inputs even with a leading dash, so "-- -a.png"
        // names the file "-a.png".
        if (arg == "--") {
            options_done = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(encode_usage(), stdout);
            return 0;
        } else {
            return usage_error("unknown option " + arg, encode_usage());
        }
    }
    if (options.inputs.empty()) return usage_error("no input given", encode_usage());
    settings.max_pixels = options.max_pixels;
    settings.threads = options.jobs;
    const std::string& like_path = request.like_path;
    if (!like_path.empty() && (request.form_given || request.aux_given)) {
        return usage_error(
            "--like keeps the header form and aux fields of its file: leave out "
            "--form, --aux1 and --aux2",
            encode_usage());
    }
    // An explicit --form short is refused just like a missing --form, as both leave the form at 0;
    // "--aux1 5 --form 2" passes in either order.
    if (request.aux_given && settings.form == 0)
        return usage_error("--aux1 and --aux2 need --form 1 or 2", encode_usage());

    const WalkResult walk = walk_inputs(options.inputs, {".png", ".bmp"});
    const JobPlan plan = plan_jobs(walk.inputs, options, ".elg");
    if (!plan.usage_error.empty()) return usage_error(plan.usage_error, encode_usage());
    if (!like_path.empty()) {
        // Failed inputs count as well. One input that the walk could not take gives 0 jobs + 1
        // failure = 1 and passes, so run_batch reports the actual reason; two images give 2 and
        // are refused.
        if (plan.jobs.size() + walk.failures.size() != 1)
            return usage_error("--like takes exactly one input", encode_usage());
        if (const std::string why = read_like(like_path, settings.like); !why.empty())
            return usage_error(why, encode_usage());
    }
    // An empty output path means standard output, which is refused when it is a terminal, before
    // any image is converted.
    for (const Job& job : plan.jobs) {
        if (job.output.empty() && isatty(1)) {
            return usage_error("standard output is a terminal; name an output with -o",
                               encode_usage());
        }
    }
    // The callback refers to settings in this frame, so nothing may change them until run_batch
    // returns.
    return run_batch(plan.jobs, walk.failures, options,
                     [&settings](std::span<const std::uint8_t> input, Converted& out) {
                         encode_image(input, settings, out);
                     });
}
