#include "elgtool/gather_inputs.hpp"

#include <algorithm>
#include <thread>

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

}  // namespace

bool gather_inputs(const BatchOptions& options, const std::vector<std::string_view>& extensions,
                   WalkResult& result, std::string& error) {
    // As many threads as the run will have: the walk is what they wait for.
    const unsigned threads =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const std::string kind = kind_of(extensions);
    result = walk_inputs(options.inputs, extensions, threads);
    add_empty_folders(result, kind);
    if (options.files_from.empty()) return true;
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
    return true;
}
