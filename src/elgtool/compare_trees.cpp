#include "elgtool/compare_trees.hpp"

#include <map>

#include "elgtool/path_separator.hpp"

namespace {

// The path without its extension: what is after the last dot of its last part, when there is
// one after its first character (".elg" alone is a name, not an extension).
std::string without_extension(const std::string& path) {
    const std::size_t part = path.find_last_of(path_separators);
    const std::size_t name = part == std::string::npos ? 0 : part + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name) return path;
    return path.substr(0, dot);
}

}  // namespace

std::vector<TreePair> pair_trees(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
    std::map<std::string, TreePair> pairs;
    for (const std::string& path : a) {
        TreePair& pair = pairs[without_extension(path)];
        pair.a.push_back(path);
    }
    for (const std::string& path : b) {
        TreePair& pair = pairs[without_extension(path)];
        pair.b.push_back(path);
    }
    std::vector<TreePair> sorted;
    sorted.reserve(pairs.size());
    for (auto& [name, pair] : pairs) {
        pair.name = name;
        sorted.push_back(std::move(pair));
    }
    return sorted;
}

std::string path_below(const std::string& root, const std::string& path) {
    std::size_t skip = root.size();
    if (!root.empty() && !is_path_separator(root.back())) ++skip;
    return skip <= path.size() ? path.substr(skip) : path;
}
