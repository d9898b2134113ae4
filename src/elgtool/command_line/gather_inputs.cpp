#include "elgtool/command_line/gather_inputs.hpp"

#include <algorithm>
#include <string_view>
#include <thread>

#include "elgtool/command_line/path_separator.hpp"

namespace {

// "ELG files", "PNG or BMP files": the kinds that the extensions (".elg") name.
std::string kind_of(const std::vector<std::string_view>& extensions) {
    std::string kind;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i != 0) kind += i + 1 == extensions.size() ? " or " : ", ";
        for (const char c : extensions[i].substr(1))
            kind += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return kind + " files";
}

// A folder that holds nothing the command reads is a slip (the wrong folder, or the wrong
// command for it), never a run that did its work.
void add_empty_folders(WalkResult& walk, const std::string& kind) {
    for (const std::string& folder : walk.empty_folders)
        walk.failures.push_back({"", "no " + kind + " below " + folder});
}

// The parts of a path: its names between separators, "." and empty ones left out, each with where
// it ends; a path from the root starts with an empty part.
struct PathPart {
    std::string_view name;
    std::size_t end;
};

std::vector<PathPart> parts_of(std::string_view path) {
    std::vector<PathPart> parts;
    if (!path.empty() && is_path_separator(path[0])) parts.push_back({"", 0});
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = at;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        const std::string_view name = path.substr(at, end - at);
        if (!name.empty() && name != ".") parts.push_back({name, end});
        at = end + 1;
    }
    return parts;
}

bool same_name(std::string_view a, std::string_view b) {
#ifdef _WIN32  // names that differ in case only are one there
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
#else
    return a == b;
#endif
}

// The part of `path` that names the folder `root` (whole names, "." and repeated separators
// aside), with the separators after it; npos when `path` does not lie below `root`.
std::size_t root_part(const std::string& path, const std::vector<PathPart>& root) {
    const std::vector<PathPart> parts = parts_of(path);
    if (parts.size() <= root.size()) return std::string::npos;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (!same_name(parts[i].name, root[i].name)) return std::string::npos;
    std::size_t end = root.empty() ? 0 : parts[root.size() - 1].end;
    while (end < path.size() && is_path_separator(path[end]))
        ++end;
    return end;
}

// Gives every input below --input-root its path below it; false, with `error`, for one that is
// not below it.
bool take_input_root(const std::string& input_root, WalkResult& result, std::string& error) {
    const std::vector<PathPart> root = parts_of(input_root);
    for (Input& in : result.inputs) {
        if (in.path == "-") continue;
        const std::size_t end = root_part(in.path, root);
        if (end == std::string::npos) {
            error = in.path + " is not below --input-root " + input_root;
            return false;
        }
        in.root = in.path.substr(0, end);
    }
    return true;
}

}  // namespace

bool gather_inputs(const BatchOptions& options, const std::vector<std::string_view>& extensions,
                   WalkResult& result, std::string& error) {
    // As many threads as the run will have: the walk is what they wait for.
    const unsigned threads =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const std::string kind = kind_of(extensions);
    result = walk_inputs(options.inputs, extensions, threads);
    add_empty_folders(result, kind);
    if (options.files_from.empty())
        return options.input_root.empty() || take_input_root(options.input_root, result, error);
    std::vector<std::string> names;
    std::vector<WalkFailure> refused;
    error = read_file_list(options.files_from, options.null_separated, names, &refused);
    if (!error.empty()) return false;
    WalkResult listed = walk_inputs(names, extensions, threads);
    add_empty_folders(listed, kind);
    if (names.empty() && refused.empty())
        listed.failures.push_back({"", "no " + kind + " in --files-from " + options.files_from});
    for (Input& in : listed.inputs) {
        if (in.origin == InputOrigin::argument) in.origin = InputOrigin::listed;
        result.inputs.push_back(std::move(in));
    }
    result.failures.insert(result.failures.end(), refused.begin(), refused.end());
    result.failures.insert(result.failures.end(), listed.failures.begin(), listed.failures.end());
    return options.input_root.empty() || take_input_root(options.input_root, result, error);
}
