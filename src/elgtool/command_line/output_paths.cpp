/*
 * Checks the output options and names, then gives each input its output path. The checks ask the
 * file system what a path is and return an error text, empty when there is none. plan_jobs gives
 * the -o file to every input it sees, so it depends on check_output_options for the limit to one.
 * Below an output folder, an input is first reduced to its mirrored path, whose stem then takes
 * the new extension.
 */
#include "elgtool/command_line/output_paths.hpp"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "cli/path_stem.hpp"
#include "elgtool/command_line/path_separator.hpp"

namespace {

bool is_separator(char c) {
    return is_path_separator(c);
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(stat_name(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `status` may be read only when this gives true. A link to a folder counts as that folder, since
// stat follows links.
bool exists(const std::string& path, struct stat& status) {
    return stat(stat_name(path).c_str(), &status) == 0;
}

std::string inside(const std::string& folder, const std::string& relative) {
    return join_path(folder, relative);
}

// Image formats that someone may well name an output after; a name ending in one of these
// that is not the one written is a slip, never a wish.
constexpr const char* image_extensions[] = {
    "png", "bmp", "pam", "elg", "jpg", "jpeg", "gif",  "webp", "tif", "tiff", "ppm",
    "pgm", "pbm", "pnm", "qoi", "tga", "ico",  "avif", "heic", "jxl", "dds",  "xcf"};

}  // namespace

std::string extension_of(const std::string& path) {
    const std::size_t start = path.find_last_of(path_separators) + 1;  // npos + 1 is 0
    const std::size_t dot = path.rfind('.');
    // In "art.d/a" the dot at 3 lies before the name at 6, so it belongs to a folder and gives no
    // extension.
    if (dot == std::string::npos || dot <= start) return "";  // none, or a hidden file's dot
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::string check_output_options(const BatchOptions& o) {
    if (!o.output.empty() && !o.output_dir.empty())
        return "-o names one output file, --output-dir a folder: give one of them";
    if (o.to_stdout && (!o.output.empty() || !o.output_dir.empty()))
        return "--stdout writes standard output: leave out -o and --output-dir";
    // Standard input can be the file list or an input, so both uses count: --files-from - with an
    // operand "-" makes 2 and is refused.
    std::size_t stdin_uses = o.files_from == "-" ? 1 : 0;
    for (const std::string& input : o.inputs)
        stdin_uses += input == "-";
    if (stdin_uses > 1) return "standard input (-) can be read once only";
    const char* one_file = !o.output.empty() ? "-o FILE" : o.to_stdout ? "--stdout" : nullptr;
    if (one_file != nullptr) {
        const char* several = !o.output.empty() ? "; --output-dir DIR takes several" : "";
        if (!o.files_from.empty())
            return std::string(one_file) + " takes one input, not a --files-from list" + several;
        if (o.inputs.size() != 1)
            return std::string(one_file) + " takes one input file, not " +
                   std::to_string(o.inputs.size()) + several;
        if (o.inputs[0] != "-" && is_folder(o.inputs[0]))
            return std::string(one_file) + " takes one input file, not a folder" + several;
    }
    if (!o.output.empty() && is_folder(o.output))
        return "-o " + o.output + " is a folder: --output-dir " + o.output +
               " puts the outputs in it";
    if (!o.output_dir.empty()) {
        struct stat status {};
        if (exists(o.output_dir, status) && !S_ISDIR(status.st_mode))
            return "--output-dir " + o.output_dir + " is not a folder";
        // At most one use is left here, so when the list comes from standard input, that use is
        // the list and no operand is "-".
        if (stdin_uses != 0 && o.files_from != "-")
            return "standard input has no name to put below " + o.output_dir;
    }
    return "";
}

std::string check_output_name(const std::string& path, const std::string& extension,
                              const std::string& format) {
    struct stat status {};
    // A path that does not exist yet still has its name checked, as do regular files and folders.
    if (exists(path, status) && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return "";
    const std::string ext = extension_of(path);
    // `extension` must start with its dot, which is cut here because extension_of gives none:
    // "OUT.PNG" gives "png" and matches ".png".
    if (ext == extension.substr(1)) return "";
    const std::string wanted = path_stem(path) + extension;
    if (ext.empty())
        return "-o " + path + " has no extension: name the " + format + " file " + wanted;
    for (const char* known : image_extensions) {
        if (ext == known) {
            return "-o " + path + " names a ." + ext + " file, but this writes " + format +
                   ": name it " + wanted;
        }
    }
    return "";
}

std::string mirrored_path(const Input& in) {
    if (in.origin == InputOrigin::argument && in.root.empty()) {
        const std::size_t separator = in.path.find_last_of(path_separators);
        return separator == std::string::npos ? in.path : in.path.substr(separator + 1);
    }
    std::string_view path = in.path;
    if (!in.root.empty()) {
        // The root must be a prefix of the path, as only its length is used: root "art" leaves
        // "/units/a.elg" of "art/units/a.elg", and the loop drops the leading separator.
        path.remove_prefix(in.root.size());
    } else if (path.size() >= 2 && path[1] == ':') {
        path.remove_prefix(2);  // a Windows drive
    }
    // The parts between separators, without empty ones and "."; viewed in place, as this runs
    // for every input before the first is converted.
    std::string mirrored;
    mirrored.reserve(path.size());
    // `at` equals the size for an empty path or after a trailing separator; that empty part is
    // skipped, and `at` then passes the size and ends the loop.
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // Even a ".." that would stay inside is refused, as in "a/../b.elg". plan_jobs reports the
        // empty result only when it writes below a folder.
        if (part == "..") return "";
        if (!mirrored.empty()) mirrored += '/';
        mirrored += part;
    }
    return mirrored;
}

JobPlan plan_jobs(const std::vector<Input>& inputs, const BatchOptions& o,
                  const std::string& extension) {
    JobPlan plan;
    plan.jobs.reserve(inputs.size());
    for (const Input& in : inputs) {
        // The system would take such a name only up to its NUL: another file than the one meant.
        if (in.path.find('\0') != std::string::npos) {
            std::string shown;
            for (const char c : in.path)
                shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            plan.failures.push_back(shown + ": contains a NUL byte");
            continue;
        }
        // The values follow the order of Job's fields, so a field added or moved there must be
        // matched here.
        Job job{in.path,           "", in.size, in.identity, in.origin == InputOrigin::argument,
                mirrored_path(in), "", ""};
        // The order matters: -o wins even for standard input, and "-" is caught before the
        // branches that build a name from the path.
        if (!o.output.empty()) {
            job.output = o.output;
        } else if (o.to_stdout || in.path == "-") {
            job.output.clear();
        } else if (!o.output_dir.empty()) {
            if (job.mirrored.empty()) {
                plan.failures.push_back(in.path + ": a '..' in its path would put its output " +
                                        "outside " + o.output_dir);
                continue;
            }
            job.output = inside(o.output_dir, path_stem(job.mirrored) + extension);
        } else {
            job.output = path_stem(in.path) + extension;
        }
        plan.jobs.push_back(std::move(job));
    }
    return plan;
}
