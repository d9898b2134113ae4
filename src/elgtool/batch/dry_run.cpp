#include "elgtool/batch/dry_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>

#include "elgtool/command_line/path_separator.hpp"

namespace {

#ifdef __linux__
// The kernel's own file systems, which take no new files: the errno that making one gives.
constexpr long proc_magic = 0x9fa0, sysfs_magic = 0x62656572;
#endif

// The errno with which a new file in the existing `folder` ("" for the current one) could not be
// made, or 0, found without making one that anyone could see.
int folder_refuses_files(const std::string& folder) {
    const std::string name = folder.empty() ? "." : stat_name(folder);
#if defined(O_TMPFILE) && defined(__linux__)
    // As the write itself begins: an unnamed file, never linked into the folder, which the
    // system frees as it is closed. The file systems that have no such files answer below.
    const int fd = open(name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) return errno;
    struct statfs system {};
    if (statfs(name.c_str(), &system) == 0) {
        if (system.f_type == proc_magic) return ENOENT;
        if (system.f_type == sysfs_magic) return EACCES;
    }
#endif
#ifdef _WIN32
    const int wanted = W_OK;  // a folder's "execute" means nothing there
#else
    const int wanted = W_OK | X_OK;
#endif
    return access(name.c_str(), wanted) == 0 ? 0 : errno;
}

}  // namespace

int foreseen_write_error(const std::string& path, FolderVerdicts& known) {
    // A folder in the output's place: no file replaces it.
    struct stat existing {};
    if (stat(stat_name(path).c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return EISDIR;
    // The folders missing above the output are made by the write, in the nearest one that is.
    std::string folder = folder_of(path);
    while (!folder.empty()) {
        struct stat status {};
        if (stat(stat_name(folder).c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        folder.pop_back();  // its separator: the folder above
        folder = folder_of(folder);
    }
    {
        const std::lock_guard guard(known.lock);
        if (const auto found = known.error.find(folder); found != known.error.end())
            return found->second;
    }
    const int error = folder_refuses_files(folder);
    const std::lock_guard guard(known.lock);
    known.error.emplace(folder, error);
    return error;
}
