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

// The separator that joins names below `folder`: on Windows the last one its path spells (a
// backslash for C:\Games\game\ as PowerShell completes it, '/' for art/units), so that a message
// names each file with one separator; '/' for a path of none, and everywhere else.
inline char separator_for(const std::string& folder) {
#ifdef _WIN32
    const std::size_t last = folder.find_last_of(path_separators);
    return last != std::string::npos && folder[last] == '\\' ? '\\' : '/';
#else
    (void)folder;
    return '/';
#endif
}

// `name` (one name, or a path of several whose own separators are '/') below `folder`, joined
// by separator_for(folder): "game/" and "units/a.elg" give "game/units/a.elg", and on Windows
// C:\game\ gives C:\game\units\a.elg.
inline std::string join_path(const std::string& folder, const std::string& name) {
    const char separator = separator_for(folder);
    std::string path = folder;
    if (!path.empty() && !is_path_separator(path.back())) path += separator;
    for (const char c : name)
        path += c == '/' ? separator : c;
    return path;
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
