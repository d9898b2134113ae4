#pragma once

#include <string>

// The characters that separate folders in a path on this platform: '/' everywhere, and '\' too
// on Windows. On Linux a backslash is an ordinary character of a file name.
#ifdef _WIN32
inline constexpr const char* path_separators = "/\\";
#else
inline constexpr const char* path_separators = "/";
#endif

inline bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The folder part of `path`, its last separator included; empty for a bare name.
inline std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of(path_separators);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The name by which the system's stat finds `path`: Windows' C runtime finds no folder by a name
// that ends in a separator ("art/"), so there they are dropped, a root ("/", "C:/") kept whole;
// elsewhere the name as it is (where "file/" rightly names no file).
inline std::string stat_name(const std::string& path) {
#ifdef _WIN32
    std::size_t end = path.size();
    const std::size_t root = path.size() >= 2 && path[1] == ':' ? 3 : 1;
    while (end > root && is_path_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
#else
    return path;
#endif
}
