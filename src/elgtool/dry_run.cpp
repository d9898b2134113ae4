#include "elgtool/dry_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "elgtool/path_separator.hpp"

int foreseen_write_error(const std::string& path) {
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
#ifdef _WIN32
    const int wanted = W_OK;  // a folder's "execute" means nothing there
#else
    const int wanted = W_OK | X_OK;
#endif
    return access(folder.empty() ? "." : stat_name(folder).c_str(), wanted) == 0 ? 0 : errno;
}
