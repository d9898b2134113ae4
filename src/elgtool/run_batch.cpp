#include "elgtool/run_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "elgtool/atomic_write.hpp"
#include "elgtool/console.hpp"
#include "elgtool/interrupt.hpp"
#include "elgtool/memory_budget.hpp"
#include "elgtool/progress.hpp"
#include "elgtool/summary.hpp"
#include "imageio/io.hpp"

namespace {

#ifdef _WIN32
// Windows' C runtime follows no symbolic links: a path's own status is its target's.
int lstat(const char* path, struct stat* status) {
    return stat(path, status);
}
#endif

using Clock = std::chrono::steady_clock;
constexpr auto redraw_interval = std::chrono::milliseconds(100);  // at most ten a second
constexpr mode_t new_file_mode = 0666;
// A thread keeps its buffers for the next file up to this size, and frees larger ones, so that
// what it holds between jobs stays small beside the memory budget.
constexpr std::size_t kept_buffer_bytes = std::size_t{64} << 20;
// The bytes of a file read for its estimate: more than any header needs for its image's size.
constexpr std::size_t header_bytes = 64;

struct Settings {
    const std::vector<Job>& jobs;
    const std::vector<std::size_t>& order;  // largest input first, so no thread ends late on one
    const std::vector<bool>& duplicate;
    const BatchOptions& options;
    const ConvertFunction& convert;
    const EstimateFunction& estimate;
    mode_t mode;
};

// What the threads share: the settings, the next job, the counts.
struct Shared {
    const Settings& settings;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> converted{0}, skipped{0}, failed{0}, warned{0};
    std::atomic<std::uint64_t> files_done{0}, bytes_done{0}, pixels_done{0};
    std::mutex lock{};
    std::condition_variable finished{};
    unsigned running = 0;
    MemoryBudget budget{};
};

std::string reason(const std::string& path, const char* what, int error) {
    return path + ": could not " + what + " (" + std::strerror(error) + ")";
}

void fail(Shared& s, const std::string& line) {
    console_line(line);
    ++s.failed;
}

// Reads the input whole; gives false after saying why when it cannot.
bool read_input(Shared& s, const Job& job, std::vector<std::uint8_t>& bytes, struct stat& status) {
    if (job.input == "-") {
        const int error = read_all(0, bytes);
        if (error != 0) fail(s, reason(job.input, "read", error));
        return error == 0;
    }
    const int fd = open(job.input.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) {
        fail(s, reason(job.input, "open", errno));
        return false;
    }
    fstat(fd, &status);
    const int error = read_all(fd, bytes);
    close(fd);
    if (error != 0) fail(s, reason(job.input, "read", error));
    return error == 0;
}

std::uint64_t estimate(const Shared& s, std::span<const std::uint8_t> head, std::uint64_t size) {
    return s.settings.estimate ? s.settings.estimate(head, size) : size;
}

// A file's estimate, from its first bytes; a file that cannot be opened is only its size
// (read_input then says why).
std::uint64_t estimate_file(const Shared& s, const Job& job) {
    std::uint8_t header[header_bytes];
    std::size_t size = 0;
    const int fd = open(job.input.c_str(), O_RDONLY | binary_mode);
    if (fd >= 0) {
        size = read_full(fd, header).size;
        close(fd);
    }
    return estimate(s, std::span(header, size), job.input_size);
}

void skip(Shared& s, const Job& job) {
    if (!s.settings.options.quiet)
        console_line(job.output + ": exists, skipped (--force replaces it)");
    ++s.skipped;
}

void convert_and_write(Shared& s, const Job& job, const struct stat& status,
                       const std::vector<std::uint8_t>& input, Converted& out) {
    const BatchOptions& o = s.settings.options;
    out.failure.clear();
    out.warnings.clear();
    out.pixels = 0;
    s.settings.convert(input, out);
    if (!out.failure.empty()) {
        fail(s, job.input + ": " + out.failure);
        return;
    }
    if (!o.quiet) {
        for (const std::string& warning : out.warnings)
            console_line(job.input + ": warning: " + warning);
    }
    if (!out.warnings.empty()) ++s.warned;
    if (job.output.empty()) {
        const IoResult put = write_full(1, out.bytes);
        if (put.error != 0) return fail(s, reason("standard output", "write", put.error));
    } else {
        const bool keep_time = o.preserve_time && job.input != "-";
        const WriteResult put = write_atomically(
            job.output, out.bytes, {o.force, s.settings.mode, keep_time ? &status : nullptr});
        switch (put.outcome) {
            case WriteOutcome::written: break;
            case WriteOutcome::exists: return skip(s, job);
            case WriteOutcome::failed: return fail(s, reason(job.output, "write", put.error));
            case WriteOutcome::interrupted: return;
        }
    }
    ++s.converted;
    s.pixels_done += out.pixels;
}

void free_if_large(std::vector<std::uint8_t>& buffer) {
    if (buffer.capacity() > kept_buffer_bytes) buffer = {};
}

void run_job(Shared& s, std::size_t index, std::vector<std::uint8_t>& input, Converted& out) {
    const Job& job = s.settings.jobs[index];
    if (s.settings.duplicate[index]) {
        fail(s, job.input + ": its output " + job.output + " is also an earlier input's");
        return;
    }
    struct stat existing {};
    if (!job.output.empty() && !s.settings.options.force &&
        lstat(job.output.c_str(), &existing) == 0) {
        skip(s, job);
        return;
    }
    // A file's estimate comes from its first bytes, so that its input too is read within the
    // budget; standard input, which cannot be read twice, is read first.
    const bool from_file = job.input != "-";
    std::uint64_t bytes = from_file ? estimate_file(s, job) : 0;
    if (from_file) take_memory(s.budget, bytes);
    struct stat status {};
    const bool read = read_input(s, job, input, status);
    if (!from_file) {
        bytes = estimate(s, input, input.size());
        take_memory(s.budget, bytes);
    }
    // An interrupt that came while this job waited for the budget leaves it undone.
    if (read && !interrupted()) convert_and_write(s, job, status, input, out);
    free_if_large(input);
    free_if_large(out.bytes);
    give_back_memory(s.budget, bytes);
}

void worker(Shared& s) {
    std::vector<std::uint8_t> input;
    Converted out;
    while (!interrupted()) {
        const std::size_t next = s.next++;
        if (next >= s.settings.jobs.size()) break;
        const std::size_t index = s.settings.order[next];
        run_job(s, index, input, out);
        s.bytes_done += s.settings.jobs[index].input_size;
        ++s.files_done;
    }
    const std::lock_guard guard(s.lock);
    --s.running;
    s.finished.notify_all();
}

// Marks the jobs whose output an earlier job already writes.
std::vector<bool> find_duplicates(const std::vector<Job>& jobs) {
    std::vector<bool> duplicate(jobs.size(), false);
    std::set<std::string> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].output.empty()) duplicate[i] = !outputs.insert(jobs[i].output).second;
    }
    return duplicate;
}

}  // namespace

int run_batch(const std::vector<Job>& jobs, const std::vector<std::string>& failures,
              const BatchOptions& o, const ConvertFunction& convert,
              const EstimateFunction& estimate) {
    const Clock::time_point start = Clock::now();
    catch_interrupts();
    const mode_t mask = umask(0);
    umask(mask);
    const std::vector<bool> duplicate = find_duplicates(jobs);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&jobs](std::size_t a, std::size_t b) {
        return jobs[a].input_size > jobs[b].input_size;
    });
    const Settings settings{
        jobs, order, duplicate, o, convert, estimate, mode_t(new_file_mode & ~mask)};
    Shared s{settings};
    s.budget.total = default_memory_budget();
    for (const std::string& line : failures)
        fail(s, line);

    const bool progress = o.progress == 1 || (o.progress == -1 && !o.quiet && isatty(2));
    console_enable_progress(progress);
    std::uint64_t bytes_total = 0;
    for (const Job& job : jobs)
        bytes_total += job.input_size;

    unsigned threads = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(
        std::min<std::size_t>(threads, std::max<std::size_t>(jobs.size(), 1)));
    std::vector<std::thread> pool;
    s.running = threads;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker, std::ref(s));
    {
        std::unique_lock guard(s.lock);
        while (s.running != 0) {
            s.finished.wait_for(guard, redraw_interval);
            if (!progress || s.running == 0) continue;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            guard.unlock();
            console_progress(progress_line(
                {s.files_done, jobs.size(), s.bytes_done, bytes_total, s.pixels_done}, seconds));
            guard.lock();
        }
    }
    for (std::thread& t : pool)
        t.join();
    console_end_progress();

    const BatchCounts counts{s.converted, s.skipped, s.failed, s.warned};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (interrupted()) {
        console_line("elgtool: interrupted; " + summary_line(counts, seconds).substr(9));
        end_by_interrupt();
    }
    if (!o.quiet) console_line(summary_line(counts, seconds));
    return counts.failed != 0 ? 1 : 0;
}
