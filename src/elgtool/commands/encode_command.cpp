#include "elgtool/commands/encode_command.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/path_stem.hpp"
#include "elg/elg.h"
#include "elgtool/batch/job_collisions.hpp"
#include "elgtool/batch/run_batch.hpp"
#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/gather_inputs.hpp"
#include "elgtool/command_line/output_paths.hpp"
#include "elgtool/command_line/path_separator.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/encode_image.hpp"
#include "elgtool/commands/encode_options.hpp"
#include "elgtool/commands/encode_original.hpp"
#include "elgtool/commands/find_original.hpp"
#include "elgtool/commands/input_kind.hpp"

namespace {

int usage(const std::string& what) {
    return usage_error(what, "encode");
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(stat_name(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Finds each job's original below `folder`. Below --output-dir an output takes its original's
// name, so that a tree written over its originals replaces "X.ELG" rather than adding "X.elg".
void find_originals(const std::string& folder, const BatchOptions& options,
                    std::vector<Job>& jobs) {
    for (Job& job : jobs) {
        job.original = find_original(folder, job.mirrored);
        if (job.original.empty() || options.output_dir.empty() || job.output.empty()) continue;
        job.output = path_stem(job.output) + job.original.substr(path_stem(job.original).size());
    }
}

// Whether there is a file at `path` (a link to one included) that --changed compares with.
bool is_file(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Why an input with no original below --like DIR fails: none there (unless --like-missing=plain),
// or one whose name differs in case only; and --like-missing=plain adds no name that differs
// from an existing one in case only. "" when it is encoded with the defaults.
std::string missing_original(const Job& job, const std::string& like_dir, bool plain, bool alone) {
    const std::string wanted = path_stem(job.mirrored) + ".elg";
    const std::string said = "no original " + wanted + " below " + like_dir;
    const std::string other = find_case_variant(join_path(like_dir, wanted));
    if (!other.empty()) return said + "; " + other + " differs only in case";
    if (!plain) return said + missing_original_hint(like_dir, job.input, alone);
    if (job.output.empty()) return "";
    const std::string output = find_case_variant(job.output);
    if (!output.empty()) {
        return said + ", and its output " + job.output + " would add a name that differs only in " +
               "case from " + output;
    }
    return "";
}

// What decides the original of each job's output.
struct OriginalRules {
    const std::string& like_path;  // --like: "" when not given
    bool like_folder = false;      // --like DIR
    const Original& like_file;     // --like FILE, as a header to copy
    const Original& like_held;     // the same, holding the input to its size
    std::string like_identity;     // file_identity of --like FILE
    bool plain_when_missing = false;
    bool input_root = false;  // --input-root: a file given alone has its path below it
    bool new_size = false;
    bool changed = false;  // --changed compares the output it replaces
    // An ELG file that the output replaces is its own original (--changed or --force, with
    // no --like and no header options).
    bool replaced_is_original = false;
};

// Chooses the original of `job`'s output, reading each file it needs once: the input's own
// below --like DIR, --like FILE, or (replaced_is_original) the ELG file the output replaces.
// Only the original that the output replaces, or the input's own below DIR, holds the input to
// its size: a --like file for a folder of inputs is a header to copy, and --force replaces
// whatever was there. `existing` is set to the bytes that --changed compares with (null: none).
// Gives the original (null: none); sets `failure` when the job cannot go on.
const Original* choose_original(const Job& job, const OriginalRules& rules, EncodeScratch& scratch,
                                const std::vector<std::uint8_t>*& existing, std::string& failure) {
    existing = nullptr;
    const Original* chosen = nullptr;
    std::string output_identity;
    if (rules.like_folder) {
        if (!job.original.empty()) {
            if (const std::string& why = read_original(job.original, scratch.original);
                !why.empty()) {
                failure = "its original " + why;
                return nullptr;
            }
            scratch.original.holds_size = !rules.new_size;
            chosen = &scratch.original;
        } else if (failure = missing_original(job, rules.like_path, rules.plain_when_missing,
                                              job.named && !rules.input_root);
                   !failure.empty()) {
            return nullptr;
        }
    } else if (!rules.like_path.empty()) {
        output_identity = job.output.empty() ? "" : file_identity(job.output);
        chosen = output_identity == rules.like_identity ? &rules.like_held : &rules.like_file;
    }
    if (job.output.empty() || !is_file(job.output)) return chosen;
    if (!rules.changed && !rules.replaced_is_original) return chosen;
    // The output it replaces, when that is the original: read once, for both.
    if (chosen != nullptr) {
        if (output_identity.empty()) output_identity = file_identity(job.output);
        const std::string& original_identity =
            chosen == &scratch.original ? file_identity(job.original) : rules.like_identity;
        if (output_identity == original_identity) {
            if (rules.changed) existing = &chosen->bytes;
            return chosen;
        }
    }
    Original& replaced = scratch.replaced;
    replaced.path = job.output;
    replaced.holds_size = false;
    if (const std::string why = read_whole(job.output, replaced.bytes); !why.empty()) {
        failure = "its output " + why;
        return nullptr;
    }
    if (rules.changed) existing = &replaced.bytes;
    // A file the library reads a header from serves, or fails for what it lacks; any other file
    // that the output replaces has no header to keep.
    elg_info info{};
    if (!rules.replaced_is_original ||
        elg_read_info(replaced.bytes.data(), replaced.bytes.size(), &info) != ELG_OK) {
        return chosen;
    }
    if (replaced.problem = original_problem(replaced.bytes, replaced.info);
        !replaced.problem.empty()) {
        failure = "its output " + job.output + ": " + replaced.problem;
        return nullptr;
    }
    replaced.holds_size = rules.changed && !rules.new_size;
    return &replaced;
}

}  // namespace

int encode_command(const std::vector<std::string>& args) {
    EncodeRequest request;
    BatchOptions& options = request.batch;
    EncodeSettings& settings = request.settings;
    Ending ending = Ending::go_on;
    const SharedRows shared = shared_rows(options, ending);
    const EncodeRows own = encode_rows(request);
    const std::vector<OptionRow> table = encode_table(shared, own);
    const CommandLine line = parse_command_line(args, table);
    const int ended =
        apply_command_line(line, ending, "encode", [&] { return encode_help(shared, own); });
    if (ended >= 0) return ended;
    options.inputs = line.operands;
    if (options.inputs.empty() && options.files_from.empty()) return usage("no input given");
    options.all_exist_hint = "(--changed rewrites those whose pixels differ, --force all)";
    settings.max_pixels = options.max_pixels;
    settings.dry_run = options.dry_run;
    const std::string& like_path = request.like_path;
    if (!like_path.empty() && (request.form_given || request.aux_given)) {
        return usage(
            "--like keeps the header form and aux fields of its file: leave out --form, --aux1 "
            "and --aux2");
    }
    if (request.aux_given && settings.form == 0)
        return usage("--aux1 and --aux2 need --form 1 or 2");
    const bool like_folder = !like_path.empty() && is_folder(like_path);
    if (request.like_missing_given && !like_folder)
        return usage("--like-missing needs --like DIR, a folder of originals");
    if (const std::string error = check_output_options(options); !error.empty())
        return usage(error);
    if (!options.output.empty()) {
        if (const std::string error = check_output_name(options.output, ".elg", "ELG");
            !error.empty()) {
            return usage(error);
        }
    }
    if (options.changed && options.to_stdout)
        return usage("--changed compares with an output file: leave out --stdout");
    Original like_file;
    if (!like_path.empty() && !like_folder) {
        if (const std::string& why = read_original(like_path, like_file); !why.empty()) {
            const std::string other = find_case_variant(like_path);
            return usage("--like " + why +
                         (other.empty() ? "" : "; " + other + " differs only in case"));
        }
    }
    Original like_held = like_file;
    like_held.holds_size = !request.new_size;

    WalkResult walk;
    std::string error;
    if (!gather_inputs(options, {".png", ".bmp"}, walk, error)) return usage(error);
    JobPlan plan = plan_jobs(walk.inputs, options, ".elg");
    if (like_folder) find_originals(like_path, options, plan.jobs);
    for (const Job& job : plan.jobs) {
        if (job.output.empty() && isatty(1))
            return usage("standard output is a terminal; name an output with -o");
    }
    std::vector<std::string> failures = failure_lines(walk.failures);
    failures.insert(failures.end(), plan.failures.begin(), plan.failures.end());
    refuse_collisions(plan.jobs, like_folder ? "" : like_path, failures, options.jobs);
    const OriginalRules rules{
        .like_path = like_path,
        .like_folder = like_folder,
        .like_file = like_file,
        .like_held = like_held,
        .like_identity = like_folder || like_path.empty() ? "" : file_identity(like_path),
        .plain_when_missing = request.like_missing_plain,
        .input_root = !options.input_root.empty(),
        .new_size = request.new_size,
        .changed = options.changed,
        .replaced_is_original = (options.changed || options.force) && like_path.empty() &&
                                !request.form_given && !request.aux_given,
    };
    return run_batch(
        plan.jobs, failures, options,
        [&](const Job& job, std::span<const std::uint8_t> input, Converted& out) {
            EncodeScratch& scratch = encode_scratch(out);
            const std::vector<std::uint8_t>* existing = nullptr;
            const Original* original = choose_original(job, rules, scratch, existing, out.failure);
            if (!out.failure.empty()) return;
            encode_image(input, settings, original, existing, out);
            std::string target;
            if (existing != nullptr && !options.force && out.failure.empty() && !out.unchanged &&
                is_link(job.output, target)) {
                out.bytes.clear();
                out.failure = "its output " + job.output + " is a symbolic link to " +
                              std::filesystem::path(target).lexically_normal().string() +
                              "; --force writes through it";
            }
        },
        [&settings](std::span<const std::uint8_t> head, std::uint64_t input_size) {
            return encode_estimate(head, input_size, settings);
        },
        [](std::span<const std::uint8_t> head) {
            return wrong_kind_reason(head, InputKind::png, "a PNG or BMP file");
        },
        input_pixels);
}
