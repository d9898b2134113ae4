#include "elgtool/command_line/input_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "elgtool/command_line/path_separator.hpp"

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
    return join_path(folder, name);
}

// Why the name at `path`, which is neither a regular file nor a folder (nor a link to one), is no
// file to read; "" for a link to a folder, which the walk does not follow, or a name gone.
std::string not_a_file(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) return "";
    struct stat target {};
    if (stat(path.c_str(), &target) != 0)
        return std::string("could not open (") + std::strerror(errno) + ")";
    if (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)) return "";
    if (S_ISFIFO(target.st_mode)) return "not a regular file: a FIFO";
#ifdef S_ISSOCK
    if (S_ISSOCK(target.st_mode)) return "not a regular file: a socket";
#endif
    return "not a regular file: a device";
}

// One name of a folder, with what its listing says of it.
struct Entry {
    std::string name;
    bool folder = false;     // to walk into: a folder itself, never a link to one
    bool input = false;      // a regular file (or a link to one) of the wanted extensions
    bool not_file = false;   // a name of the wanted extensions that is no file: not_a_file
    bool looked_up = false;  // else its size (and whether a link leads to a regular file) is
                             // looked up after the walk
    std::uint64_t size = 0;
    FileIdentity identity{};
};

// Inputs found whose look-up waits for the end of the walk, where several threads share them.
struct Pending {
    std::vector<std::size_t> inputs;   // their places in WalkResult::inputs, folder by folder
    std::vector<std::size_t> name_at;  // where each one's name starts in its path
};

// What lstat, then stat for a name of the wanted extensions, say of `entry`, looked up in the
// folder open as `dir`. Where the listing gives the type of a folder or a regular file, that
// saves the lstat, and each look-up is of one name rather than of the whole path: the walk is
// the one part of a run that no thread shares, and on a tree of small images it is most of what
// happens before the threads start. An input's own stat waits for the end of the walk unless
// `now`, and it is taken for one until then.
void classify(DIR* dir, const std::string& folder, const dirent& listed,
              const std::vector<std::string_view>& extensions, bool now, Entry& entry) {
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
    if (!has_extension(entry.name, extensions)) return;
    if (!now) {
        entry.input = true;
        return;
    }
    struct stat target {};
    if (fstatat(fd, listed.d_name, &target, 0) != 0) {
        entry.not_file = true;
        return;
    }
    // A regular file replaced by a folder since the listing is walked, as lstat would have said.
    entry.folder = listed.d_type == DT_REG && S_ISDIR(target.st_mode);
#else
    (void)dir, (void)listed, (void)now;
    const std::string path = join(folder, entry.name);
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) return;  // gone since the listing
    if (S_ISDIR(link.st_mode)) {
        entry.folder = true;
        return;
    }
    struct stat target {};
    if (!has_extension(entry.name, extensions)) return;
    if (stat(path.c_str(), &target) != 0) {
        entry.not_file = true;
        return;
    }
#endif
    entry.input = S_ISREG(target.st_mode);
    entry.not_file = !entry.input && !entry.folder && !S_ISDIR(target.st_mode);
    entry.looked_up = true;
    entry.size = static_cast<std::uint64_t>(target.st_size);
    entry.identity = identity_of(target);
}

void walk_folder(const std::string& folder, const std::string& root,
                 const std::vector<std::string_view>& extensions, Pending* pending,
                 WalkResult& result) {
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
        classify(dir, folder, *listed, extensions, pending == nullptr, entry);
        if (entry.folder || entry.input || entry.not_file) entries.push_back(std::move(entry));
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
            walk_folder(path, root, extensions, pending, result);
            continue;
        }
        if (entry.not_file) {
            if (std::string why = not_a_file(path); !why.empty())
                result.not_files.push_back({path, std::move(why)});
            continue;
        }
        if (!entry.looked_up && pending != nullptr) {  // never without `pending`
            pending->inputs.push_back(result.inputs.size());
            pending->name_at.push_back(path.size() - entry.name.size());
        }
        result.inputs.push_back({path, root, entry.size, InputOrigin::found, entry.identity});
    }
}

#if defined(_DIRENT_HAVE_D_TYPE) && !defined(_WIN32)
// Below this many look-ups, threads would cost more than they save.
constexpr std::size_t fewest_shared_look_ups = 1024;
// The look-ups a thread takes at a time: a folder of many files is shared too.
constexpr std::size_t look_ups_a_turn = 256;

// Stats the pending inputs in their folders, `threads` at a time; gives 1 for each that is a
// regular file (bytes, not bits: each thread writes its own).
std::vector<std::uint8_t> look_up(WalkResult& result, const Pending& pending, unsigned threads) {
    const std::size_t count = pending.inputs.size();
    std::vector<std::uint8_t> found(count, 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(look_ups_a_turn);
            if (i >= count) return;
            const std::size_t end = std::min(count, i + look_ups_a_turn);
            int folder = -1;
            std::string folder_path;
            for (; i < end; ++i) {
                const std::string& path = result.inputs[pending.inputs[i]].path;
                const std::size_t at = pending.name_at[i];
                if (folder < 0 || path.compare(0, at, folder_path) != 0) {
                    if (folder >= 0) close(folder);
                    folder_path = path.substr(0, at);
                    folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                }
                struct stat target {};
                const bool there = folder >= 0 ? fstatat(folder, path.c_str() + at, &target, 0) == 0
                                               : stat(path.c_str(), &target) == 0;
                if (!there || !S_ISREG(target.st_mode)) continue;
                result.inputs[pending.inputs[i]].size = static_cast<std::uint64_t>(target.st_size);
                result.inputs[pending.inputs[i]].identity = identity_of(target);
                found[i] = 1;
            }
            if (folder >= 0) close(folder);
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads && std::size_t{t} * look_ups_a_turn < count; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads: those started and this one do the rest.
    }
    work();
    for (std::thread& t : pool)
        t.join();
    return found;
}

// Fills in the sizes of the pending inputs and drops those that are no regular files (a link to
// something else, or a name gone since the listing), keeping the others in their order.
void finish_look_ups(WalkResult& result, const Pending& pending, unsigned threads) {
    if (pending.inputs.empty()) return;
    const std::vector<std::uint8_t> regular =
        look_up(result, pending, pending.inputs.size() < fewest_shared_look_ups ? 1 : threads);
    std::vector<bool> keep(result.inputs.size(), true);
    for (std::size_t i = 0; i < pending.inputs.size(); ++i) {
        keep[pending.inputs[i]] = regular[i] != 0;
        const std::string& path = result.inputs[pending.inputs[i]].path;
        if (regular[i] == 0) {
            if (std::string why = not_a_file(path); !why.empty())
                result.not_files.push_back({path, std::move(why)});
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.inputs.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) result.inputs[kept] = std::move(result.inputs[i]);
        ++kept;
    }
    result.inputs.resize(kept);
}
#endif

}  // namespace

std::vector<std::string> failure_lines(const std::vector<WalkFailure>& failures) {
    std::vector<std::string> lines;
    for (const WalkFailure& f : failures)
        lines.push_back(f.path.empty() ? f.reason : f.path + ": " + f.reason);
    return lines;
}

WalkResult walk_inputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string_view>& extensions, unsigned threads) {
    WalkResult result;
#if defined(_DIRENT_HAVE_D_TYPE) && !defined(_WIN32)
    Pending pending;
    Pending* deferred = threads > 1 ? &pending : nullptr;
#else
    Pending* deferred = nullptr;
    (void)threads;
#endif
    std::vector<const std::string*> folders;
    for (const std::string& arg : arguments) {
        if (arg == "-") {
            result.inputs.push_back({arg, "", 0, InputOrigin::argument});
            continue;
        }
        struct stat status {};
        if (stat(stat_name(arg).c_str(), &status) != 0) {
            result.failures.push_back(
                {arg, std::string("could not open (") + std::strerror(errno) + ")"});
        } else if (S_ISDIR(status.st_mode)) {
            folders.push_back(&arg);
            walk_folder(arg, arg, extensions, deferred, result);
        } else {
            result.inputs.push_back({arg, "", static_cast<std::uint64_t>(status.st_size),
                                     InputOrigin::argument, identity_of(status)});
        }
    }
#if defined(_DIRENT_HAVE_D_TYPE) && !defined(_WIN32)
    finish_look_ups(result, pending, threads);
#endif
    std::unordered_set<std::string_view> roots;
    for (const Input& in : result.inputs)
        if (in.origin == InputOrigin::found) roots.insert(in.root);
    // A folder that could not be read at all has said so already.
    for (const WalkFailure& f : result.failures)
        roots.insert(f.path);
    for (const std::string* folder : folders)
        if (roots.count(*folder) == 0) result.empty_folders.push_back(*folder);
    return result;
}
