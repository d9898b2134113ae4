#include "elgtool/batch/job_collisions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string file_identity(const std::string& path, FolderPaths& folders) {
#ifndef _WIN32
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // A link to a name that does not exist yet: writing through it makes that name.
    std::string target;
    if (is_link(path, target)) return whole_path(target, folders);
#endif
    return whole_path(path, folders);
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
    std::unordered_map<std::string_view, std::size_t> output_names;
    for (std::size_t i = 0; i < count; ++i) {
        if (!jobs[i].output.empty())
            named_again[i] = !output_names.emplace(jobs[i].output, i).second;
    }
    // The look-ups wait on the file system, a few for each job: on a large tree they are most of
    // a run's start, so they are shared out, each thread with its own folders' paths.
    const auto identify = [&](std::size_t from, std::size_t to) {
        FolderPaths folders;
        for (std::size_t i = from; i < to; ++i) {
            const Job& job = jobs[i];
            if (job.input != "-") input[i] = file_identity(job.input, folders);
            if (!job.original.empty()) original[i] = file_identity(job.original, folders);
            if (job.output.empty() || named_again[i]) continue;
            output[i] = file_identity(job.output, folders);
            std::string target;
            through_link[i] = is_link(job.output, target);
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

    // First the job that keeps each output file: a job refused for it reads nothing either.
    std::unordered_map<std::string, std::size_t> keeper;
    for (std::size_t i = 0; i < count; ++i) {
        if (output[i].empty()) continue;
        const auto [at, first] = keeper.emplace(output[i], i);
        if (!first && through_link[at->second] && !through_link[i]) at->second = i;
    }
    std::vector<std::string> failure(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t owner = output[i].empty() ? i : keeper.at(output[i]);
        if (owner == i) continue;
        failure[i] = jobs[i].input + ": its output " + jobs[i].output + " is " +
                     jobs[owner].output + ", the output of " + jobs[owner].input;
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
        // An output that is its own input is read whole before it is replaced, as -f asks.
        if (reader != none) {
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
        if (named_again[i] && !failure[output_names.at(jobs[i].output)].empty()) {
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
