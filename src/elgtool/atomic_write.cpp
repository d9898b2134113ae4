#include "elgtool/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "elgtool/interrupt.hpp"
#include "imageio/io.hpp"

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Renames without replacing: renameat2's RENAME_NOREPLACE where the system has it, else a hard
// link, which fails just as well on an existing name.
int rename_new(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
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
        std::filesystem::create_directories(folder, ignored);
    }
    // A hidden name in the same folder, so that the rename stays on one file system.
    std::string temporary = folder + "." + path.substr(folder.size()) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), binary_mode);
    if (fd < 0) return {WriteOutcome::failed, errno};
    int error = write_full(fd, bytes).error;
    if (error == 0 && fchmod(fd, settings.mode) != 0) error = errno;
    if (error == 0 && settings.times != nullptr) {
        const timespec times[2] = {settings.times->st_atim, settings.times->st_mtim};
        if (futimens(fd, times) != 0) error = errno;
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return fail(temporary, WriteOutcome::failed, error);
    if (interrupted()) return fail(temporary, WriteOutcome::interrupted, 0);
    if (settings.replace) {
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            return fail(temporary, WriteOutcome::failed, errno);
        }
        return {WriteOutcome::written, 0};
    }
    error = rename_new(temporary, path);
    if (error == EEXIST) return fail(temporary, WriteOutcome::exists, 0);
    if (error != 0) return fail(temporary, WriteOutcome::failed, error);
    return {WriteOutcome::written, 0};
}
