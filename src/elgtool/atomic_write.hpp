#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

enum class WriteOutcome { written, exists, special, failed, interrupted };

struct WriteResult {
    WriteOutcome outcome;
    int error;  // errno for `failed`
};

struct WriteSettings {
    bool replace;              // false: an output that exists (or appears meanwhile) is left alone
    mode_t mode;               // of the new file, the umask already applied
    const struct stat* times;  // when set, the output gets these access and modification times
    bool follow_links;         // with `replace`: write a symbolic link's target; else refuse it
};

// Writes `bytes` to `path` whole or not at all. Where the file system has them (Linux: ext4,
// XFS, Btrfs, tmpfs), into an unnamed file in the folder (O_TMPFILE) that is linked into place
// once written, so that nothing is ever left behind, even by SIGKILL; elsewhere into a
// temporary file of a short name of its own beside it (.elgtool-PID-XXXXXX), renamed into
// place. The temporary file never outlives the call, whatever fails and when an interrupt comes
// first. Folders missing above `path` are made.
// An existing `path` that is not a regular file: with `replace`, a symbolic link's target is
// written (the link stays a link; without `follow_links` it gives `special` and is left alone)
// and a device or FIFO is written in place, as any program writes it; without, such a path
// gives `special` (a link: `exists`) and is left alone.
WriteResult write_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             const WriteSettings& settings);

// Removes from `folder` ("" for the current one) the temporary files of write_atomically that
// earlier runs left there: only names of its own pattern, only regular files last changed
// before `run_start`, and never one of a process that still runs. Gives the paths removed.
std::vector<std::string> remove_stale_temporaries(const std::string& folder, std::time_t run_start);

// Removes the temporary files being written now, for a run about to end by a signal without
// waiting for its threads; writes that come later make none.
void remove_temporaries_now();
