#include "elgtool/batch/job_collisions.hpp"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "elgtool/command_line/path_separator.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int most_links = 40;  // as the kernel's limit on a chain of symbolic links
// The look-ups of a run's files are shared out in shares of at least this many jobs, on at most
// this many threads: beyond them, starting threads costs more than it saves.
constexpr std::size_t jobs_a_share = 256;
constexpr std::size_t most_lookup_threads = 8;

fs::path path_of(const std::string& text) {
#ifdef _WIN32
    // The C runtime reads paths in the UTF-8 code page of the manifest; std::filesystem reads a
    // narrow string in a code page of its own, so it is told the bytes are UTF-8.
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(text);
#endif
}

std::string text_of(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

// The folder part of `path` ("" for none) and its last part.
std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t at = path.find_last_of(path_separators);
    if (at == std::string::npos) return {"", path};
    return {path.substr(0, at + 1), path.substr(at + 1)};
}

// Each folder's path from the root, links followed, as found so far; kept by the caller for
// the paths it asks about, as a tree's outputs share their folders.
using FolderPaths = std::unordered_map<std::string, std::string>;

// The path from the root of a name that need not exist, every link above it followed; each
// folder is looked up once in `folders`.
std::string whole_path(const std::string& path, FolderPaths& folders) {
    const auto [folder, name] = split(path);
    auto found = folders.find(folder);
    if (found == folders.end()) {
        std::error_code error;
        const fs::path absolute = fs::absolute(path_of(folder.empty() ? "." : folder), error);
        fs::path real = fs::weakly_canonical(absolute, error);
        if (error) real = absolute.lexically_normal();
        found = folders.emplace(folder, text_of(real)).first;
    }
    std::string whole = found->second;
    if (whole.empty() || !is_path_separator(whole.back())) whole += '/';
    whole += name;
#ifdef _WIN32
    for (char& c : whole)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
#endif
    return whole;
}

constexpr std::size_t none = ~std::size_t{0};

// Two of the jobs that read a file.
struct Users {
    std::size_t first = none, second = none;
};

void add_user(std::unordered_map<std::string, Users>& users, const std::string& file,
              std::size_t job) {
    Users& u = users[file];
    (u.first == none ? u.first : u.second) = job;
}

Users users_of(const std::unordered_map<std::string, Users>& users, const std::string& file) {
    const auto found = users.find(file);
    return found == users.end() ? Users{} : found->second;
}

}  // namespace

bool is_link(const std::string& path, std::string& target) {
#ifdef _WIN32
    (void)path, (void)target;
    return false;  // the C runtime follows no links; the identity goes by path there
#else
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    target = path;
    for (int hops = 0; hops < most_links; ++hops) {
        std::error_code error;
        const fs::path to = fs::read_symlink(target, error);
        if (error) break;
        target = to.is_absolute() ? to.string() : split(target).first + to.string();
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    }
    return true;
#endif
}

namespace {

#ifdef _WIN32
// The volume and file index of a file that exists, as Windows gives them in place of a device
// and inode (through hard links and whatever the letter case); "" when it gives none.
std::string windows_file_identity(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    const std::uint64_t index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    if (!known || index == 0) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}
#endif

std::string identity_text(const FileIdentity& identity) {
    return std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

std::string file_identity(const std::string& path, FolderPaths& folders) {
#ifdef _WIN32
    if (std::string identity = windows_file_identity(path); !identity.empty()) return identity;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) return identity_text(identity_of(status));
    // A link to a name that does not exist yet: writing through it makes that name.
    std::string target;
    if (is_link(path, target)) return whole_path(target, folders);
#endif
    return whole_path(path, folders);
}

// An input's identity: as the walk found it, else looked up.
std::string input_identity(const Job& job, FolderPaths& folders) {
    if (job.input_identity.inode != 0) return identity_text(job.input_identity);
    return file_identity(job.input, folders);
}

// An output's identity, and whether its name is a symbolic link, from one lstat where the name
// is free or a file: what file_identity and is_link would say, with a look-up instead of three.
std::string output_identity(const std::string& path, FolderPaths& folders, bool& link) {
    link = false;
#ifndef _WIN32
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return whole_path(path, folders);
    if (!S_ISLNK(status.st_mode)) return identity_text(identity_of(status));
    std::string target;
    link = is_link(path, target);
#endif
    return file_identity(path, folders);
}

}  // namespace

std::string file_identity(const std::string& path) {
    FolderPaths folders;
    return file_identity(path, folders);
}

void refuse_collisions(std::vector<Job>& jobs, const std::string& like_file,
                       std::vector<std::string>& failures, unsigned threads) {
    const std::size_t count = jobs.size();
    std::vector<std::string> output(count), input(count), original(count);
    std::vector<char> named_again(count, false), through_link(count, false);
    // The jobs of each output name, in order: several inputs for one name write none of them.
    std::unordered_map<std::string_view, std::vector<std::size_t>> output_names;
    for (std::size_t i = 0; i < count; ++i) {
        if (jobs[i].output.empty()) continue;
        std::vector<std::size_t>& named = output_names[jobs[i].output];
        named_again[i] = !named.empty();
        named.push_back(i);
    }
    // The look-ups wait on the file system, a few for each job: on a large tree they are most of
    // a run's start, so they are shared out, each thread with its own folders' paths.
    const auto identify = [&](std::size_t from, std::size_t to) {
        FolderPaths folders;
        for (std::size_t i = from; i < to; ++i) {
            const Job& job = jobs[i];
            if (job.input != "-") input[i] = input_identity(job, folders);
            if (!job.original.empty()) original[i] = file_identity(job.original, folders);
            if (job.output.empty() || named_again[i]) continue;
            bool link = false;
            output[i] = output_identity(job.output, folders, link);
            through_link[i] = link;
        }
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t shares =
        std::min<std::size_t>({threads, most_lookup_threads, count / jobs_a_share + 1});
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> thrown(shares);
    for (std::size_t t = 1; t < shares; ++t) {
        helpers.emplace_back([&, t] {
            try {
                identify(count * t / shares, count * (t + 1) / shares);
            } catch (...) {
                thrown[t] = std::current_exception();
            }
        });
    }
    try {
        identify(0, count / shares);
    } catch (...) {
        thrown[0] = std::current_exception();
    }
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
    FolderPaths folders;
    const std::string like = like_file.empty() ? "" : file_identity(like_file, folders);

    std::vector<std::string> failure(count);
    // First the jobs of one output name: the same file listed again is converted once; two
    // inputs for one output are both refused, so that neither is written.
    for (const auto& [name, named] : output_names) {
        if (named.size() < 2) continue;
        const std::size_t first = named[0];
        const bool repeated = std::all_of(named.begin(), named.end(), [&](std::size_t i) {
            return !input[i].empty() && input[i] == input[first];
        });
        if (repeated) continue;  // the later ones fail below, as run_batch would
        for (const std::size_t i : named) {
            const std::size_t other = i == first ? named[1] : first;
            failure[i] = jobs[i].input + ": its output " + jobs[i].output +
                         " is also the output of " + jobs[other].input +
                         (named.size() == 2 ? "; neither is written" : "; none of them is written");
            output[i].clear();
        }
    }
    // Then the jobs whose outputs are one file by other names: the one that names it as it is
    // (the others through a symbolic link) keeps it; without one such, none does. A job refused
    // for it reads nothing either.
    std::unordered_map<std::string, std::vector<std::size_t>> sharing;
    for (std::size_t i = 0; i < count; ++i)
        if (!output[i].empty()) sharing[output[i]].push_back(i);
    for (const auto& [file, sharers] : sharing) {
        if (sharers.size() < 2) continue;
        std::size_t direct = none, directs = 0;
        for (const std::size_t i : sharers) {
            if (through_link[i]) continue;
            ++directs;
            if (direct == none) direct = i;
        }
        for (const std::size_t i : sharers) {
            if (directs == 1 && i == direct) continue;
            const std::size_t owner = directs == 1      ? direct
                                      : i == sharers[0] ? sharers[1]
                                                        : sharers[0];
            failure[i] = jobs[i].input + ": its output " + jobs[i].output + " is " +
                         jobs[owner].output + ", the output of " + jobs[owner].input +
                         (directs == 1 ? "" : "; neither is written");
        }
    }
    // Then the inputs and originals (two readers of each are enough to tell) of the jobs that
    // will read them.
    std::unordered_map<std::string, Users> input_of, original_of;
    for (std::size_t i = 0; i < count; ++i) {
        if (!failure[i].empty() || named_again[i]) continue;
        if (!input[i].empty()) add_user(input_of, input[i], i);
        if (!original[i].empty()) add_user(original_of, original[i], i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (output[i].empty() || !failure[i].empty()) continue;
        const std::string said = jobs[i].input + ": its output " + jobs[i].output;
        const Users in = users_of(input_of, output[i]);
        const std::size_t reader = in.first == i ? in.second : in.first;
        const Users from = users_of(original_of, output[i]);
        const std::size_t other = from.first == i ? from.second : from.first;
        // A file is never its own output, whatever -f says: it would be lost. Said once the
        // input is known to be of the kind the command reads, which comes first.
        if (output[i] == input[i]) {
            jobs[i].refused = "its output " + jobs[i].output + " is the input itself";
        } else if (!original[i].empty() && original[i] == input[i]) {
            jobs[i].refused = "its original " + jobs[i].original + " is the input itself";
        } else if (reader != none) {
            failure[i] = said + " is " + jobs[reader].input + ", an input of this run";
        } else if (other != none) {
            failure[i] =
                said + " is " + jobs[other].original + ", the original of " + jobs[other].input;
        } else if (!like.empty() && output[i] == like && count > 1) {
            failure[i] = said + " is " + like_file + ", the --like file of every input";
        }
    }

    // A job of the same output name as one refused would otherwise be the first of that name.
    for (std::size_t i = 0; i < count; ++i) {
        if (named_again[i] && failure[i].empty() &&
            !failure[output_names.at(jobs[i].output).front()].empty()) {
            failure[i] =
                jobs[i].input + ": its output " + jobs[i].output + " is also an earlier input's";
        }
    }

    std::vector<Job> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (failure[i].empty()) {
            kept.push_back(std::move(jobs[i]));
        } else {
            failures.push_back(std::move(failure[i]));
        }
    }
    jobs = std::move(kept);
}
