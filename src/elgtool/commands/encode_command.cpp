#include "elgtool/commands/encode_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
#include "elgtool/commands/find_original.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "imageio/io.hpp"

namespace {

int usage(const std::string& what) {
    return usage_error(what, "encode");
}

// What is wrong with the chunk list of a form 2 file that passed elg_read_info: the encoder
// keeps it whole, and cannot keep one that does not end inside the file. "" when nothing is.
std::string chunk_list_problem(std::span<const std::uint8_t> bytes) {
    std::string text(elg_chunk_list_text(bytes.data(), bytes.size(), nullptr, 0), '\0');
    if (text.empty()) return "";
    elg_chunk_list_text(bytes.data(), bytes.size(), text.data(), text.size() + 1);
    return "its " + text;
}

// What is wrong with an ELG file whose header an output keeps, from its bytes; "".
std::string like_problem(std::span<const std::uint8_t> bytes, elg_info& info) {
    const elg_status status = elg_read_info(bytes.data(), bytes.size(), &info);
    if (status != ELG_OK) {
        const std::string kind = wrong_kind_reason(bytes, InputKind::elg, "an ELG file");
        return kind.empty() ? elg_status_text(status) : kind;
    }
    return info.form == 2 ? chunk_list_problem(bytes) : "";
}

// Reads a whole file; gives "" or what is wrong, after its path.
std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return path + ": could not open (" + std::strerror(errno) + ")";
    const int error = read_all(fd, bytes);
    close(fd);
    if (error != 0) return path + ": could not read (" + std::strerror(error) + ")";
    return "";
}

// Reads an ELG file whose header an output keeps; gives "" or what is wrong with it, after
// its path.
std::string read_like(const std::string& path, std::vector<std::uint8_t>& bytes) {
    if (std::string why = read_whole(path, bytes); !why.empty()) return why;
    elg_info info{};
    const std::string problem = like_problem(bytes, info);
    return problem.empty() ? "" : path + ": " + problem;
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
    options.verbose = options.verbose || (options.dry_run && !options.quiet);
    options.all_exist_hint = "(--changed rewrites those whose pixels differ, --force all)";
    settings.max_pixels = options.max_pixels;
    settings.dry_run = options.dry_run;
    settings.threads = options.jobs;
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
    std::vector<std::uint8_t> like_file;
    if (!like_path.empty() && !like_folder) {
        if (const std::string why = read_like(like_path, like_file); !why.empty()) {
            const std::string other = find_case_variant(like_path);
            return usage("--like " + why +
                         (other.empty() ? "" : "; " + other + " differs only in case"));
        }
    }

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
    const bool plain_when_missing = request.like_missing_plain;
    const bool changed = options.changed;
    // The existing output is its own original (--changed, no --like, no header options).
    const bool keep_existing_header =
        changed && like_path.empty() && !request.form_given && !request.aux_given;
    const std::string like_identity =
        like_folder || like_path.empty() ? "" : file_identity(like_path);
    return run_batch(
        plan.jobs, failures, options,
        [&](const Job& job, std::span<const std::uint8_t> input, Converted& out) {
            std::span<const std::uint8_t> like = like_file;
            // The thread's copies of the original that --like DIR gives this input, and of the
            // output that --changed compares it with.
            EncodeScratch& scratch = encode_scratch(out);
            std::vector<std::uint8_t>& original = scratch.original;
            std::vector<std::uint8_t>& existing = scratch.existing;
            EncodeSettings job_settings = settings;
            // Only the original that the output replaces, or the input's own below DIR, holds
            // the input to its size: a --like file for a folder of inputs is a header to copy.
            job_settings.same_size = !request.new_size && !like_path.empty() &&
                                     (like_folder || (!job.output.empty() &&
                                                      file_identity(job.output) == like_identity));
            if (like_folder) {
                original.clear();
                if (!job.original.empty()) {
                    if (const std::string why = read_like(job.original, original); !why.empty()) {
                        out.failure = "its original " + why;
                        return;
                    }
                } else if (out.failure = missing_original(job, like_path, plain_when_missing,
                                                          job.named && options.input_root.empty());
                           !out.failure.empty()) {
                    return;
                }
                like = original;
            }
            const bool compare = changed && !job.output.empty() && is_file(job.output);
            if (compare) {
                if (const std::string why = read_whole(job.output, existing); !why.empty()) {
                    out.failure = "its output " + why;
                    return;
                }
                elg_info info{};
                if (keep_existing_header &&
                    elg_read_info(existing.data(), existing.size(), &info) == ELG_OK) {
                    if (const std::string why = like_problem(existing, info); !why.empty()) {
                        out.failure = "its output " + job.output + ": " + why;
                        return;
                    }
                    like = existing;
                    job_settings.same_size = !request.new_size;
                }
            }
            elg_info kept{};
            if (!request.depth_given && !like.empty() &&
                elg_read_info(like.data(), like.size(), &kept) == ELG_OK) {
                job_settings.depth = kept.depth;
                job_settings.depth_of_original = true;
            }
            encode_image(input, job_settings, like, compare ? &existing : nullptr, out);
            std::string target;
            if (compare && !options.force && out.failure.empty() && !out.unchanged &&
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
