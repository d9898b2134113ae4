#include "elgtool/input_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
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

// One name of a folder, with what its listing says of it.
struct Entry {
    std::string name;
    bool folder = false;  // to walk into: a folder itself, never a link to one
    bool input = false;   // a regular file (or a link to one) of the wanted extensions
    std::uint64_t size = 0;
};

// What lstat, then stat for a name of the wanted extensions, say of `entry`, looked up in the
// folder open as `dir`. Where the listing gives the type of a folder or a regular file, that
// saves the lstat, and each look-up is of one name rather than of the whole path: the walk is
// the one part of a run that no thread shares, and on a tree of small images it is most of what
// happens before the threads start.
void classify(DIR* dir, const std::string& folder, const dirent& listed,
              const std::vector<std::string_view>& extensions, Entry& entry) {
#if defined(_DIRENT_HAVE_D_TYPE) && !defined(_WIN32)
    (void)folder;
    const int fd = dirfd(dir);
    if (listed.d_type == DT_DIR) {
        entry.folder = true;
        return;
    }
    struct stat link {};
    if (listed.d_type != DT_REG && fstatat(fd, listed.d_name, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return;  // gone since the listing
    if (listed.d_type != DT_REG && S_ISDIR(link.st_mode)) {
        entry.folder = true;
        return;
    }
    struct stat target {};
    if (!has_extension(entry.name, extensions) || fstatat(fd, listed.d_name, &target, 0) != 0)
        return;
    // A regular file replaced by a folder since the listing is walked, as lstat would have said.
    entry.folder = listed.d_type == DT_REG && S_ISDIR(target.st_mode);
#else
    (void)dir, (void)listed;
    const std::string path = join(folder, entry.name);
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) return;  // gone since the listing
    if (S_ISDIR(link.st_mode)) {
        entry.folder = true;
        return;
    }
    struct stat target {};
    if (!has_extension(entry.name, extensions) || stat(path.c_str(), &target) != 0) return;
#endif
    entry.input = S_ISREG(target.st_mode);
    entry.size = static_cast<std::uint64_t>(target.st_size);
}

void walk_folder(const std::string& folder, const std::string& root,
                 const std::vector<std::string_view>& extensions, WalkResult& result) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        result.failures.push_back(
            {folder, std::string("could not read folder (") + std::strerror(errno) + ")"});
        return;
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* listed = readdir(dir)) {
        Entry entry{listed->d_name};
        if (entry.name == "." || entry.name == "..") continue;
        classify(dir, folder, *listed, extensions, entry);
        if (entry.folder || entry.input) entries.push_back(std::move(entry));
        errno = 0;  // a look-up's failure is no failure of the listing
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        result.failures.push_back(
            {folder, std::string("could not read folder (") + std::strerror(error) + ")"});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // The folder is closed before its subfolders are walked: a deep tree holds one open at most.
    for (const Entry& entry : entries) {
        const std::string path = join(folder, entry.name);
        if (entry.folder) {
            walk_folder(path, root, extensions, result);
        } else {
            result.inputs.push_back({path, root, entry.size, InputOrigin::found});
        }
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
