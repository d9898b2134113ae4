/*
 * Plans where each input's output goes before anything is converted. plan_jobs settles once
 * whether -o names a folder, refuses combinations that do not fit, then builds one job per input,
 * in input order. A refusal inside the loop leaves the earlier jobs in the plan, so a caller must
 * look at `usage_error` first.
 */
#include "elgtool/output_paths.hpp"

#include <sys/stat.h>

#include "cli/path_stem.hpp"
#include "elgtool/path_separator.hpp"

namespace {

bool is_separator(char c) {
    return is_path_separator(c);
}

// `path` must not be empty, as back() is taken. "out/" counts as a folder even before it exists.
bool names_folder(const std::string& path) {
    struct stat status {};
    return is_separator(path.back()) ||
           (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The part of `path` below `root`, without leading separators.
std::string relative_to(const std::string& path, const std::string& root) {
    std::size_t at = 0;
    if (!root.empty()) {
        at = root.size();
    } else {
        const std::size_t separator = path.find_last_of(path_separators);
        at = separator == std::string::npos ? 0 : separator + 1;
    }
    // Root "art" leaves "/a/b.elg" of "art/a/b.elg", and root "art/" leaves "a/b.elg"; both end as
    // "a/b.elg".
    while (at < path.size() && is_separator(path[at]))
        ++at;
    return path.substr(at);
}

std::string inside(const std::string& folder, const std::string& relative) {
    return is_separator(folder.back()) ? folder + relative : folder + "/" + relative;
}

}  // namespace

JobPlan plan_jobs(const std::vector<Input>& inputs, const BatchOptions& o,
                  const std::string& extension) {
    JobPlan plan;
    const bool into_folder = !o.output.empty() && !o.to_stdout && names_folder(o.output);
    if (o.to_stdout && inputs.size() != 1) {
        plan.usage_error = "--stdout takes exactly one input";
        return plan;
    }
    // No input at all is refused here too, not only several.
    if (!o.output.empty() && !into_folder && inputs.size() != 1) {
        plan.usage_error = "-o " + o.output + " is not a folder, so it takes exactly one input";
        return plan;
    }
    for (const Input& in : inputs) {
        Job job{in.path, "", in.size};
        if (!o.output.empty() && !into_folder) {
            job.output = o.output;
        } else if (o.to_stdout || in.path == "-") {
            if (into_folder) {
                plan.usage_error = "standard input has no name to put inside " + o.output;
                return plan;
            }
        } else if (into_folder) {
            // With -o out, "art/a/b.elg" found under "art" goes to "out/a/b.png".
            job.output = inside(o.output, path_stem(relative_to(in.path, in.root)) + extension);
        } else {
            job.output = path_stem(in.path) + extension;
        }
        plan.jobs.push_back(job);
    }
    return plan;
}
