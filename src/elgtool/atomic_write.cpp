#include "elgtool/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <sys/utime.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#endif

#include "elgtool/interrupt.hpp"
#include "imageio/io.hpp"

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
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

// No mkostemp: the six X's become a number, the process's and a count, until the name is new.
int make_temporary(std::string& name, int flags) {
    static std::atomic<unsigned> count{0};
    for (int tries = 0; tries < 100; ++tries) {
        char digits[7];
        std::snprintf(digits, sizeof digits, "%06u",
                      (unsigned(GetCurrentProcessId()) * 7919u + count++) % 1000000u);
        name.replace(name.size() - 6, 6, digits);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | flags, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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

WriteResult fail(const std::string& temporary, WriteOutcome outcome, int error) {
    unlink(temporary.c_str());
    return {outcome, error};
}

}  // namespace

WriteResult write_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             const WriteSettings& settings) {
    const std::string folder = folder_of(path);
    if (!folder.empty()) {
        std::error_code ignored;  // a folder that cannot be made fails the open just below
#ifdef _WIN32
        // The C runtime reads paths in the UTF-8 code page of the manifest; std::filesystem
        // reads a narrow string in a code page of its own, so it is told the bytes are UTF-8.
        std::filesystem::create_directories(std::u8string(folder.begin(), folder.end()), ignored);
#else
        std::filesystem::create_directories(folder, ignored);
#endif
    }
    // A hidden name in the same folder, so that the rename stays on one file system.
    std::string temporary = folder + "." + path.substr(folder.size()) + ".XXXXXX";
#ifdef _WIN32
    // A mode has no more to say there than "not read-only", which every new file is.
    const int fd = make_temporary(temporary, binary_mode);
    if (fd < 0) return {WriteOutcome::failed, errno};
    int error = write_full(fd, bytes).error;
    if (error == 0 && settings.times != nullptr) {
        __utimbuf64 times{settings.times->st_atime, settings.times->st_mtime};
        if (_futime64(fd, &times) != 0) error = errno;
    }
#else
    const int fd = mkostemp(temporary.data(), binary_mode);
    if (fd < 0) return {WriteOutcome::failed, errno};
    int error = write_full(fd, bytes).error;
    if (error == 0 && fchmod(fd, settings.mode) != 0) error = errno;
    if (error == 0 && settings.times != nullptr) {
        const timespec times[2] = {settings.times->st_atim, settings.times->st_mtim};
        if (futimens(fd, times) != 0) error = errno;
    }
#endif
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return fail(temporary, WriteOutcome::failed, error);
    if (interrupted()) return fail(temporary, WriteOutcome::interrupted, 0);
    if (settings.replace) {
#ifdef _WIN32
        // The C runtime's rename never replaces a file there.
        if (const int moved = move_file(temporary, path, true)) {
            return fail(temporary, WriteOutcome::failed, moved);
        }
#else
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            return fail(temporary, WriteOutcome::failed, errno);
        }
#endif
        return {WriteOutcome::written, 0};
    }
    error = rename_new(temporary, path);
    if (error == EEXIST) return fail(temporary, WriteOutcome::exists, 0);
    if (error != 0) return fail(temporary, WriteOutcome::failed, error);
    return {WriteOutcome::written, 0};
}
