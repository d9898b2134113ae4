#include "elgtool/gather_inputs.hpp"

#include <algorithm>
#include <thread>

bool gather_inputs(const BatchOptions& options, const std::vector<std::string_view>& extensions,
                   WalkResult& result, std::string& error) {
    // As many threads as the run will have: the walk is what they wait for.
    const unsigned threads =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    result = walk_inputs(options.inputs, extensions, threads);
    if (options.files_from.empty()) return true;
    std::vector<std::string> names;
    error = read_file_list(options.files_from, options.null_separated, names);
    if (!error.empty()) return false;
    WalkResult listed = walk_inputs(names, extensions, threads);
    for (Input& in : listed.inputs) {
        if (in.origin == InputOrigin::argument) in.origin = InputOrigin::listed;
        result.inputs.push_back(std::move(in));
    }
    result.failures.insert(result.failures.end(), listed.failures.begin(), listed.failures.end());
    return true;
}
