#include "elgtool/input_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "elgtool/path_separator.hpp"

namespace {

#ifdef _WIN32
// Windows' C runtime follows no symbolic links: a path's own status is its target's.
int lstat(const char* path, struct stat* status) {
    return stat(path, status);
}
#endif

bool has_extension(const std::string& name, const std::vector<std::string_view>& extensions) {
    for (std::string_view ext : extensions) {
        if (name.size() <= ext.size()) continue;
        const std::string_view tail = std::string_view(name).substr(name.size() - ext.size());
        if (std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
            })) {
            return true;
        }
    }
    return false;
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && is_path_separator(folder.back())) return folder + name;
    return folder + "/" + name;
}

void walk_folder(const std::string& folder, const std::string& root,
                 const std::vector<std::string_view>& extensions, WalkResult& result) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        result.failures.push_back(
            {folder, std::string("could not read folder (") + std::strerror(errno) + ")"});
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        result.failures.push_back(
            {folder, std::string("could not read folder (") + std::strerror(error) + ")"});
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = join(folder, name);
        struct stat link {};
        if (lstat(path.c_str(), &link) != 0) continue;  // gone since the listing
        if (S_ISDIR(link.st_mode)) {
            walk_folder(path, root, extensions, result);
            continue;
        }
        struct stat target {};
        if (!has_extension(name, extensions) || stat(path.c_str(), &target) != 0 ||
            !S_ISREG(target.st_mode)) {
            continue;
        }
        result.inputs.push_back(
            {path, root, static_cast<std::uint64_t>(target.st_size), InputOrigin::found});
    }
}

}  // namespace

std::vector<std::string> failure_lines(const std::vector<WalkFailure>& failures) {
    std::vector<std::string> lines;
    for (const WalkFailure& f : failures)
        lines.push_back(f.path + ": " + f.reason);
    return lines;
}

WalkResult walk_inputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string_view>& extensions) {
    WalkResult result;
    for (const std::string& arg : arguments) {
        if (arg == "-") {
            result.inputs.push_back({arg, "", 0, InputOrigin::argument});
            continue;
        }
        struct stat status {};
        if (stat(arg.c_str(), &status) != 0) {
            result.failures.push_back(
                {arg, std::string("could not open (") + std::strerror(errno) + ")"});
        } else if (S_ISDIR(status.st_mode)) {
            walk_folder(arg, arg, extensions, result);
        } else {
            result.inputs.push_back(
                {arg, "", static_cast<std::uint64_t>(status.st_size), InputOrigin::argument});
        }
    }
    return result;
}
