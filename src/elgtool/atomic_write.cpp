#include "elgtool/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#ifdef _WIN32
#include <sys/utime.h>
#include <windows.h>
#endif

#include "elgtool/interrupt.hpp"
#include "elgtool/path_separator.hpp"
#include "imageio/io.hpp"

namespace {

// The temporary names: the tool's own prefix, the process, six characters of mkostemp's.
constexpr const char* temporary_prefix = ".elgtool-";
constexpr std::size_t random_part = 6;
constexpr int most_links = 40;  // as the kernel's limit on a chain of symbolic links

// The temporary files being written, so that a run that ends without its threads removes them.
struct Temporaries {
    std::mutex lock;
    std::set<std::string> names;
    bool closed = false;
};
Temporaries temporaries;

bool keep_temporary(const std::string& name) {
    const std::lock_guard guard(temporaries.lock);
    if (temporaries.closed) return false;
    temporaries.names.insert(name);
    return true;
}

void drop_temporary(const std::string& name) {
    unlink(name.c_str());
    const std::lock_guard guard(temporaries.lock);
    temporaries.names.erase(name);
}

void forget_temporary(const std::string& name) {
    const std::lock_guard guard(temporaries.lock);
    temporaries.names.erase(name);
}

long process_id() {
#ifdef _WIN32
    return long(GetCurrentProcessId());
#else
    return long(getpid());
#endif
}

std::string temporary_name(const std::string& folder) {
    return folder + temporary_prefix + std::to_string(process_id()) + "-" +
           std::string(random_part, 'X');
}

// A name of the pattern whose six characters are a count of this process's.
std::string numbered_temporary(const std::string& folder) {
    static std::atomic<unsigned> count{0};
    std::string name = temporary_name(folder);
    char digits[random_part + 1];
    std::snprintf(digits, sizeof digits, "%06u", count++ % 1000000u);
    return name.replace(name.size() - random_part, random_part, digits);
}

bool process_runs(long id) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (process == nullptr) return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
#else
    return kill(pid_t(id), 0) == 0 || errno == EPERM;
#endif
}

// The process id in a name of the temporary pattern, or -1 for any other name.
long temporary_owner(const std::string& name) {
    const std::string prefix = temporary_prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    std::size_t at = prefix.size();
    long id = 0;
    const std::size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10)
        id = id * 10 + (name[at++] - '0');
    if (at == digits || at >= name.size() || name[at] != '-') return -1;
    return name.size() - at - 1 == random_part ? id : -1;
}

#ifdef _WIN32
// The errno of a failed call of Windows' own.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

// Windows' own move: it replaces the name only when asked to, and fails on it otherwise.
int move_file(const std::string& from, const std::string& to, bool replace) {
    if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return 0;
    return errno_of(GetLastError());
}

// No mkostemp: the six X's become a count until the name is new (the process is in the name).
int make_temporary(std::string& name, int flags) {
    const std::string folder = folder_of(name);
    for (int tries = 0; tries < 100; ++tries) {
        name = numbered_temporary(folder);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | flags, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
#else
int make_temporary(std::string& name, int flags) {
    return mkostemp(name.data(), flags);
}
#endif

// Renames without replacing: renameat2's RENAME_NOREPLACE where the system has it, else a hard
// link, which fails just as well on an existing name.
int rename_new(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return move_file(from, to, false);
#else
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
#endif
}

int rename_over(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return move_file(from, to, true);  // the C runtime's rename never replaces a file there
#else
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

// Writes the bytes and the settings' mode and times; gives errno or 0.
int fill(int fd, std::span<const std::uint8_t> bytes, const WriteSettings& settings) {
    int error = write_full(fd, bytes, interrupted).error;
#ifdef _WIN32
    // A mode has no more to say there than "not read-only", which every new file is.
    if (error == 0 && settings.times != nullptr) {
        __utimbuf64 times{settings.times->st_atime, settings.times->st_mtime};
        if (_futime64(fd, &times) != 0) error = errno;
    }
#else
    if (error == 0 && fchmod(fd, settings.mode) != 0) error = errno;
    if (error == 0 && settings.times != nullptr) {
        const timespec times[2] = {settings.times->st_atim, settings.times->st_mtim};
        if (futimens(fd, times) != 0) error = errno;
    }
#endif
    return error;
}

WriteResult ended(int error) {
    if (error == EINTR && interrupted()) return {WriteOutcome::interrupted, 0};
    return {error == 0 ? WriteOutcome::written : WriteOutcome::failed, error};
}

// A temporary file of its own name, renamed into place.
WriteResult write_named(const std::string& path, const std::string& folder,
                        std::span<const std::uint8_t> bytes, const WriteSettings& settings) {
    std::string temporary = temporary_name(folder);
    const int fd = make_temporary(temporary, binary_mode);
    if (fd < 0) return {WriteOutcome::failed, errno};
    if (!keep_temporary(temporary)) {
        close(fd);
        unlink(temporary.c_str());
        return {WriteOutcome::interrupted, 0};
    }
    int error = fill(fd, bytes, settings);
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && interrupted()) error = EINTR;
    if (error == 0)
        error = settings.replace ? rename_over(temporary, path) : rename_new(temporary, path);
    if (error == 0) {
        forget_temporary(temporary);
        return {WriteOutcome::written, 0};
    }
    drop_temporary(temporary);
    if (error == EEXIST) return {WriteOutcome::exists, 0};
    return ended(error);
}

// An unnamed file linked into place: nothing to remove, whatever ends the process. Gives
// `failed` with ENOTSUP where the file system (or a missing /proc) does not allow it.
WriteResult write_unnamed(const std::string& path, const std::string& folder,
                          std::span<const std::uint8_t> bytes, const WriteSettings& settings) {
#if defined(O_TMPFILE) && defined(__linux__)
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                        settings.mode);
    if (fd < 0) {
        const int error = errno;
        const bool unsupported = error == EISDIR || error == EOPNOTSUPP || error == EINVAL;
        return {WriteOutcome::failed, unsupported ? ENOTSUP : error};
    }
    int error = fill(fd, bytes, settings);
    if (error == 0 && interrupted()) error = EINTR;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (error == 0 && !settings.replace) {
        if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
        if (error == ENOENT && access("/proc/self/fd", F_OK) != 0) error = ENOTSUP;
    } else if (error == 0) {
        // A link cannot replace a name: the file is linked under a temporary name first.
        std::string temporary;
        for (int tries = 0; tries < 100; ++tries) {
            temporary = numbered_temporary(folder);
            if (!keep_temporary(temporary)) {
                error = EINTR;
                break;
            }
            error = linkat(AT_FDCWD, self, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
            if (error != EEXIST) break;
            forget_temporary(temporary);
        }
        if (error == ENOENT && access("/proc/self/fd", F_OK) != 0) error = ENOTSUP;
        if (error == 0) {
            error = rename_over(temporary, path);
            if (error == 0) {
                forget_temporary(temporary);
            } else {
                drop_temporary(temporary);
            }
        } else {
            forget_temporary(temporary);
        }
    }
    close(fd);
    if (error == EEXIST) return {WriteOutcome::exists, 0};
    return ended(error);
#else
    (void)path, (void)folder, (void)bytes, (void)settings;
    return {WriteOutcome::failed, ENOTSUP};
#endif
}

// A device or FIFO, written in place: its own kind of file stays, as any program writes it.
WriteResult write_in_place(const std::string& path, std::span<const std::uint8_t> bytes) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_WRONLY | O_TRUNC | binary_mode);
    } while (fd < 0 && errno == EINTR && !interrupted());
    if (fd < 0) return ended(errno);
    int error = write_full(fd, bytes, interrupted).error;
    if (close(fd) != 0 && error == 0) error = errno;
    return ended(error);
}

#ifndef _WIN32
// Where a chain of symbolic links from `path` ends: a file that is no link, or a name that does
// not exist yet. Gives errno or 0.
int resolve_links(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < most_links; ++hops) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode)) return 0;
        std::string to(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t size = readlink(target.c_str(), to.data(), to.size());
        if (size < 0) return errno;
        to.resize(std::size_t(size));
        target = !to.empty() && to[0] == '/' ? to : folder_of(target) + to;
    }
    return ELOOP;
}
#endif

WriteResult write_path(const std::string& path, std::span<const std::uint8_t> bytes,
                       const WriteSettings& settings, bool follow) {
    struct stat existing {};
#ifdef _WIN32
    (void)follow;  // no symbolic links there
    const bool there = stat(path.c_str(), &existing) == 0;
#else
    const bool there = lstat(path.c_str(), &existing) == 0;
    if (there && S_ISLNK(existing.st_mode)) {
        if (!settings.replace) return {WriteOutcome::exists, 0};
        if (!settings.follow_links) return {WriteOutcome::special, 0};
        std::string target;
        if (const int error = resolve_links(path, target); error != 0 || !follow)
            return {WriteOutcome::failed, error != 0 ? error : ELOOP};
        return write_path(target, bytes, settings, false);
    }
#endif
    if (there && S_ISDIR(existing.st_mode)) return {WriteOutcome::failed, EISDIR};
    if (there && !S_ISREG(existing.st_mode)) {
        return settings.replace ? write_in_place(path, bytes)
                                : WriteResult{WriteOutcome::special, 0};
    }
    if (there && !settings.replace) return {WriteOutcome::exists, 0};

    const std::string folder = folder_of(path);
    std::error_code made;  // a folder that cannot be made fails the open below: this says why
    if (!folder.empty()) {
#ifdef _WIN32
        // The C runtime reads paths in the UTF-8 code page of the manifest; std::filesystem
        // reads a narrow string in a code page of its own, so it is told the bytes are UTF-8.
        std::filesystem::create_directories(std::u8string(folder.begin(), folder.end()), made);
#else
        std::filesystem::create_directories(folder, made);
#endif
    }
    WriteResult result = write_unnamed(path, folder, bytes, settings);
    if (result.outcome == WriteOutcome::failed && result.error == ENOTSUP)
        result = write_named(path, folder, bytes, settings);
    if (result.outcome == WriteOutcome::failed && result.error == ENOENT && made)
        result.error = made.value();
    return result;
}

}  // namespace

WriteResult write_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             const WriteSettings& settings) {
    // The system would take such a name only up to its NUL: another file than the one meant.
    if (path.find('\0') != std::string::npos) return {WriteOutcome::failed, EINVAL};
    return write_path(path, bytes, settings, true);
}

std::vector<std::string> remove_stale_temporaries(const std::string& folder,
                                                  std::time_t run_start) {
    std::vector<std::string> removed;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return removed;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const long owner = temporary_owner(name);
        if (owner >= 0 && owner != process_id()) names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat status {};
#ifdef _WIN32
        if (stat(path.c_str(), &status) != 0) continue;
#else
        if (lstat(path.c_str(), &status) != 0) continue;
#endif
        if (!S_ISREG(status.st_mode) || status.st_mtime >= run_start) continue;
        if (process_runs(temporary_owner(name))) continue;
        if (unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

void remove_temporaries_now() {
    const std::lock_guard guard(temporaries.lock);
    temporaries.closed = true;
    for (const std::string& name : temporaries.names)
        unlink(name.c_str());
    temporaries.names.clear();
}
