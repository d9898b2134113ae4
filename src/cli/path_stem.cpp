/*
 * Cuts a path at its last dot by comparing positions.
 */
#include "cli/path_stem.hpp"

std::string path_stem(const std::string& path) {
    std::string stem = path;
    const std::size_t dot = stem.rfind('.');
    const std::size_t separator = stem.find_last_of("/\\");
    // In a.b/c the dot precedes the separator, so nothing is cut.
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
        stem.resize(dot);
    }
    return stem;
}
