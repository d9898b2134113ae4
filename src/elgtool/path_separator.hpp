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
