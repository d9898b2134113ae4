#include "elgtool/batch/run_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "elgtool/batch/atomic_write.hpp"
#include "elgtool/batch/closing_lines.hpp"
#include "elgtool/batch/console.hpp"
#include "elgtool/batch/dry_run.hpp"
#include "elgtool/batch/input_head.hpp"
#include "elgtool/batch/interrupt.hpp"
#include "elgtool/batch/job_order.hpp"
#include "elgtool/batch/memory_budget.hpp"
#include "elgtool/batch/progress.hpp"
#include "elgtool/batch/spare_threads.hpp"
#include "elgtool/batch/summary.hpp"
#include "elgtool/batch/time_left.hpp"
#include "elgtool/batch/wrap_line.hpp"
#include "elgtool/command_line/path_separator.hpp"
#include "imageio/io.hpp"

namespace {

#ifdef _WIN32
// Windows' C runtime follows no symbolic links: a path's own status is its target's.
int lstat(const char* path, struct stat* status) {
    return stat(path, status);
}
#endif

// A device, FIFO or socket: neither a file, nor a folder, nor a link to one.
bool is_special(mode_t mode) {
#ifdef _WIN32
    return !S_ISREG(mode) && !S_ISDIR(mode);
#else
    return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode);
#endif
}

using Clock = std::chrono::steady_clock;
constexpr auto redraw_interval = std::chrono::milliseconds(100);  // at most ten a second
constexpr auto poll_interval = std::chrono::milliseconds(20);
// How long the threads have to stop cleanly after an interrupt before the run ends without them:
// with the time to notice it, the run ends well within half a second.
constexpr auto interrupt_grace = std::chrono::milliseconds(250);
constexpr mode_t new_file_mode = 0666;
// A thread keeps its buffers for the next file up to this size, and frees larger ones, so that
// what it holds between jobs stays small beside the memory budget.
constexpr std::size_t kept_buffer_bytes = std::size_t{64} << 20;
// The threads that read the jobs' headers before the first job, the run's own among them: on a
// tree of 14,000 sprites on tmpfs, five read them in 17 ms, sixteen in 36 ms (each opening and
// closing of a file takes a lock of the whole process).
constexpr unsigned most_head_readers = 5;
// The bytes of a file read for its estimate: more than any header needs for its image's size.
constexpr std::size_t header_bytes = input_head_bytes;

struct Settings {
    const std::vector<Job>& jobs;
    const std::vector<bool>& duplicate;
    const BatchOptions& options;
    const ConvertFunction& convert;
    const EstimateFunction& estimate;
    const RecogniseFunction& recognise;
    const PixelsFunction& pixels;
    const ReadFunction& read;
    mode_t mode;
};

// What the threads share: the settings, the next job, the counts.
struct Shared {
    const Settings& settings;
    // The order the threads take the jobs in (a sample, then the costliest first: job_order),
    // and whether it waits for every job's header to be read first (heads_first).
    std::vector<std::size_t> order{};
    bool heads_first = false;
    std::atomic<std::size_t> next_head{0}, heads_left{0};
    std::atomic<unsigned> head_readers{1};  // the run's own thread reads them too
    bool ordered = false;
    std::condition_variable order_known{};
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> converted{0}, unchanged{0}, skipped{0}, failed{0}, warned{0};
    std::atomic<std::uint64_t> files_done{0}, pixels_done{0};
    // For the order and the time left: each job's pixels, from its header (the first `sized`
    // jobs of `order` have theirs), which jobs are done, and what the converted ones took.
    std::vector<std::uint64_t> job_pixels{};
    std::atomic<std::size_t> sized{0};
    std::vector<std::atomic<bool>> job_done{};
    std::mutex model_lock{};
    WorkModel model{};
    std::mutex lock{};
    std::condition_variable finished{};
    unsigned running = 0;
    MemoryBudget budget{};
    std::time_t start_time = std::time(nullptr);
    std::set<std::string> cleaned{};  // output folders already rid of stale temporary files
    std::size_t kept_bytes = kept_buffer_bytes;  // what a thread keeps of each buffer
    // A dry run's lines of each job, said in the jobs' order once every job is done, and what
    // it found of the output folders.
    std::vector<std::vector<std::string>> held{};
    FolderVerdicts folders{};
};

// The held lines of the job this thread runs in a dry run; null: lines are said at once.
thread_local std::vector<std::string>* held_lines = nullptr;

void say(const std::string& line) {
    if (held_lines != nullptr) {
        held_lines->push_back(line);
    } else {
        console_line(line);
    }
}

// The decisions a dry run lists (with -v, unchanged files too), as -v lists them in a run.
bool lists_decisions(const BatchOptions& o) {
    return o.verbose || (o.dry_run && !o.quiet);
}

std::string reason(const std::string& path, const char* what, int error) {
    return path + ": could not " + what + " (" + std::strerror(error) + ")";
}

void fail(Shared& s, const std::string& line) {
    say(line);
    ++s.failed;
}

// Opens the job's input once, for the estimate and the conversion both: a FIFO or `<(...)` gives
// its bytes only once. Gives -1 after saying why it cannot (or quietly, when interrupted).
int open_input(Shared& s, const Job& job, struct stat& status) {
    int fd = 0;
    if (job.input != "-") {
        do {
            fd = open(job.input.c_str(), O_RDONLY | binary_mode);
        } while (fd < 0 && errno == EINTR && !interrupted());
        if (fd < 0) {
            if (!interrupted()) fail(s, reason(job.input, "open", errno));
            return -1;
        }
    }
    if (fstat(fd, &status) != 0) status = {};
    // A device gives bytes without end (or a disk's): only a terminal among them is read.
    if (is_device(fd)) {
        fail(s, job.input + ": is a device; elgtool reads files, pipes and terminals");
        if (job.input != "-") close(fd);
        return -1;
    }
    return fd;
}

std::uint64_t estimate(const Shared& s, std::span<const std::uint8_t> head, std::uint64_t size) {
    return s.settings.estimate ? s.settings.estimate(head, size) : size;
}

// Says that a file is not of the kind the command reads; gives false when it is not.
bool recognised(Shared& s, const Job& job, std::span<const std::uint8_t> head) {
    if (!s.settings.recognise) return true;
    const std::string reason = s.settings.recognise(head);
    if (!reason.empty()) fail(s, job.input + ": " + reason);
    return reason.empty();
}

// Says why a job refused before the run fails (Job::refused); gives false when it does.
bool not_refused(Shared& s, const Job& job) {
    if (!job.refused.empty()) fail(s, job.input + ": " + job.refused);
    return job.refused.empty();
}

void skip(Shared& s, const Job& job) {
    if (lists_decisions(s.settings.options))
        say(job.output + ": exists, skipped (--force replaces it)");
    ++s.skipped;
}

// The failure of a job whose output exists and may not be replaced.
void refuse_existing_output(Shared& s, const Job& job) {
    fail(s, job.output + ": exists; --force replaces it");
}

// An existing output that no run may pass over silently: a device, a FIFO or a socket.
void refuse_special(Shared& s, const Job& job) {
    fail(s, job.output + ": exists and is not a regular file; --force writes into it");
}

// An output that exists, without --force: refused when it was named, else skipped.
void existing_output(Shared& s, const Job& job) {
    if (job.named) return refuse_existing_output(s, job);
    skip(s, job);
}

// Whether the options let a job replace an output that exists.
bool may_replace(const BatchOptions& o) {
    return o.force || o.changed;
}

// Removes what earlier runs left in the output's folder, the first time the run writes there.
void clean_folder(Shared& s, const std::string& output) {
    const std::string folder = folder_of(output);
    {
        const std::lock_guard guard(s.lock);
        if (!s.cleaned.insert(folder).second) return;
    }
    for (const std::string& path : remove_stale_temporaries(folder, s.start_time)) {
        if (s.settings.options.verbose)
            console_line(path + ": removed, a temporary file that an earlier run left");
    }
}

// Gives true when the job's work is done: its output written, or found unchanged.
bool convert_and_write(Shared& s, const Job& job, const struct stat& status,
                       const std::vector<std::uint8_t>& input, Converted& out) {
    const BatchOptions& o = s.settings.options;
    out.failure.clear();
    out.warnings.clear();
    out.pixels = 0;
    out.unchanged = false;
    s.settings.convert(job, input, out);
    if (interrupted()) return false;  // the conversion may have stopped short: nothing to say
    if (!out.failure.empty()) {
        fail(s, job.input + ": " + out.failure);
        return false;
    }
    if (out.unchanged) {
        if (o.verbose) say(job.output + ": unchanged");
        ++s.unchanged;
        // Its pixels were read and compared: they count for the rate and the time left.
        if (out.pixels == 0 && s.settings.pixels) out.pixels = s.settings.pixels(input);
        s.pixels_done += out.pixels;
        return true;
    }
    if (!o.quiet) {
        for (const std::string& warning : out.warnings)
            say(job.input + ": warning: " + warning);
    }
    if (!out.warnings.empty()) ++s.warned;
    if (o.dry_run) {
        // Nothing is written: the decision is listed as -v lists it, and a write that could not
        // be made fails as it would.
        const int error = job.output.empty() ? 0 : foreseen_write_error(job.output, s.folders);
        if (error != 0) {
            fail(s, reason(job.output, "write", error));
            return false;
        }
    } else if (job.output.empty()) {
        const IoResult put = write_full(1, out.bytes);
        if (put.error != 0) {
            fail(s, reason("standard output", "write", put.error));
            return false;
        }
    } else {
        const bool keep_time = o.preserve_time && job.input != "-";
        clean_folder(s, job.output);
        const WriteResult put = write_atomically(
            job.output, out.bytes,
            {may_replace(o), s.settings.mode, keep_time ? &status : nullptr, o.force});
        switch (put.outcome) {
            case WriteOutcome::written: break;
            case WriteOutcome::exists: existing_output(s, job); return false;
            case WriteOutcome::special: refuse_special(s, job); return false;
            case WriteOutcome::failed:
                fail(s, reason(job.output, "write", put.error));
                return false;
            case WriteOutcome::interrupted: return false;
        }
    }
    if (lists_decisions(o))
        say(job.input + " -> " + (job.output.empty() ? "standard output" : job.output));
    ++s.converted;
    s.pixels_done += out.pixels;
    return true;
}

void free_if_large(const Shared& s, std::vector<std::uint8_t>& buffer) {
    if (buffer.capacity() > s.kept_bytes) buffer = {};
}

// The fate of an output that exists, told before the input is read on: refused or skipped, as
// existing_output says; a device, a FIFO or a socket is refused whatever the run. Gives false
// when the job goes no further.
bool output_may_be_written(Shared& s, const Job& job) {
    struct stat existing {};
    if (job.output.empty() || s.settings.options.force || lstat(job.output.c_str(), &existing) != 0)
        return true;
    if (is_special(existing.st_mode)) {
        refuse_special(s, job);
        return false;
    }
    if (s.settings.options.changed) return true;  // the conversion compares it
    existing_output(s, job);
    return false;
}

// Gives true when the job's work is done (convert_and_write); `waited` is the time it waited for
// the budget.
bool run_job(Shared& s, std::size_t index, std::vector<std::uint8_t>& input, Converted& out,
             Clock::duration& waited) {
    const Job& job = s.settings.jobs[index];
    if (s.settings.duplicate[index]) {
        fail(s, job.input + ": its output " + job.output + " is also an earlier input's");
        return false;
    }
    struct stat status {};
    const int fd = open_input(s, job, status);
    if (fd < 0) return false;
    // The estimate comes from the first bytes, which the conversion then goes on from.
    input.resize(header_bytes);
    const IoResult head = read_full(fd, input, interrupted);
    input.resize(head.size);
    int error = head.error;
    // What the file is comes before anything else is decided of it, its output's fate included.
    if (error == 0 &&
        (!recognised(s, job, input) || !not_refused(s, job) || !output_may_be_written(s, job))) {
        if (job.input != "-") close(fd);
        return false;
    }
    const std::uint64_t size = S_ISREG(status.st_mode) ? std::uint64_t(status.st_size) : 0;
    const std::uint64_t bytes = error == 0 ? estimate(s, input, size) : 0;
    const Clock::time_point asked = Clock::now();
    const bool taken = error == 0 && take_memory(s.budget, bytes);
    waited = Clock::now() - asked;
    // A short first read is the end of the file; a full one reads on.
    if (taken && head.size == header_bytes) {
        error = s.settings.read ? s.settings.read(fd, input) : read_all(fd, input, interrupted);
    }
    if (job.input != "-") close(fd);
    if (error != 0 && !interrupted()) fail(s, reason(job.input, "read", error));
    // An interrupt that came while this job waited for the budget leaves it undone.
    const bool done =
        taken && error == 0 && !interrupted() && convert_and_write(s, job, status, input, out);
    free_if_large(s, input);
    free_if_large(s, out.bytes);
    if (taken) give_back_memory(s.budget, bytes);
    return done;
}

// The first bytes of a job's input, for its pixels; empty when it cannot be read. Only a
// regular file is opened: a FIFO's writer would take the opening for its reader's, and a
// closing before its last bytes for the end of the reader that its job then is.
std::span<const std::uint8_t> read_head(const Job& job, std::span<std::uint8_t> buffer) {
    std::size_t size = 0;
    struct stat named {};
    if (stat(job.input.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return buffer.first(0);
#ifdef O_NONBLOCK
    const int fd = open(job.input.c_str(), O_RDONLY | O_NONBLOCK | binary_mode);  // never a FIFO's
#else
    const int fd = open(job.input.c_str(), O_RDONLY | binary_mode);
#endif
    if (fd >= 0) {
        struct stat status {};
        // Still a regular file: not one put in its place since the look-up.
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) size = read_full(fd, buffer).size;
        close(fd);
    }
    return buffer.first(size);
}

std::uint64_t pixels_of(const Shared& s, const Job& job, std::span<std::uint8_t> header) {
    if (job.input == "-" || !s.settings.pixels) return 0;
    return s.settings.pixels(read_head(job, header));
}

// Reads the headers of jobs that no other thread has taken, for their pixels, until none is
// left; the thread that reads the last says so.
void read_heads(Shared& s) {
    std::uint8_t header[header_bytes];
    const std::size_t count = s.settings.jobs.size();
    for (std::size_t i = s.next_head++; i < count && !interrupted(); i = s.next_head++) {
        s.job_pixels[i] = pixels_of(s, s.settings.jobs[i], header);
        if (--s.heads_left == 0) {
            const std::lock_guard guard(s.lock);
            s.order_known.notify_all();
        }
    }
}

// Once every header is read (or the run is interrupted), orders the jobs by their cost and lets
// the workers start on them.
void order_by_cost(Shared& s, unsigned threads) {
    const std::vector<Job>& jobs = s.settings.jobs;
    {
        std::unique_lock guard(s.lock);
        while (s.heads_left != 0 && !interrupted())
            s.order_known.wait_for(guard, poll_interval);
    }
    std::vector<std::uint64_t> costs(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        costs[i] = job_cost(s.job_pixels[i], jobs[i].input_size);
    std::vector<std::size_t> order = job_order(jobs, costs, threads);
    const std::lock_guard guard(s.lock);
    s.order = std::move(order);
    s.sized = jobs.size();
    s.ordered = true;
    s.order_known.notify_all();
}

void worker(Shared& s) {
    // The thread's buffers, the command's own in out.scratch among them, kept from job to job
    // and freed as it returns.
    std::vector<std::uint8_t> input;
    Converted out;
    if (s.heads_first) {
        // A few threads read the headers: more wait on each other's opening and closing of files.
        if (s.head_readers++ < most_head_readers) read_heads(s);
        std::unique_lock guard(s.lock);
        s.order_known.wait(guard, [&s] { return s.ordered; });
    }
    while (!interrupted()) {
        help_with_pieces();  // a large file's pieces in flight come before the next file
        const std::size_t next = s.next++;
        if (next >= s.settings.jobs.size()) break;
        const std::size_t index = s.order[next];
        const Clock::time_point start = Clock::now();
        Clock::duration waited{};
        held_lines = s.held.empty() ? nullptr : &s.held[index];
        const bool written = run_job(s, index, input, out, waited);
        held_lines = nullptr;
        if (written) {
            // The time it took, not the time it waited for others' memory.
            const double seconds =
                std::chrono::duration<double>(Clock::now() - start - waited).count();
            const std::lock_guard guard(s.model_lock);
            add_to_model(s.model, double(out.pixels), double(s.settings.jobs[index].input_size),
                         seconds);
        }
        s.job_done[index] = true;
        ++s.files_done;
    }
    input = {}, out = {};      // nothing of its own held while it helps the others
    lend_thread_until_done();  // to the large files still converting
    const std::lock_guard guard(s.lock);
    --s.running;
    s.finished.notify_all();
}

// With one thread, reads each job's pixels from its header in the order it takes them, for the
// time left; far ahead of the worker, as it reads a few bytes a file.
void size_jobs(Shared& s) {
    std::uint8_t header[header_bytes];
    for (std::size_t next = 0; next < s.order.size() && !interrupted(); ++next) {
        const std::size_t index = s.order[next];
        if (!s.job_done[index]) s.job_pixels[index] = pixels_of(s, s.settings.jobs[index], header);
        ++s.sized;
    }
}

// The seconds the run has left, from the pixels and bytes not done and what those done took;
// negative while that is not known. The first files to end are the fastest of those started
// together, so the first seconds' figure is too low: it is shown from the third second on.
double seconds_left(Shared& s, unsigned threads, double seconds) {
    constexpr double first_estimate = 3;
    const std::size_t count = s.settings.jobs.size();
    if (s.sized != count || seconds < first_estimate) return -1;
    WorkSums left[size_classes] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (s.job_done[i]) continue;
        const std::uint64_t bytes = s.settings.jobs[i].input_size;
        WorkSums& sums = left[size_class(bytes)];
        sums.pixels += double(s.job_pixels[i]);
        sums.bytes += double(bytes);
        sums.files += 1;
    }
    WorkModel model;
    {
        const std::lock_guard guard(s.model_lock);
        model = s.model;
    }
    return seconds_left(model, left, threads);
}

// Marks the jobs whose output an earlier job already writes.
std::vector<bool> find_duplicates(const std::vector<Job>& jobs) {
    std::vector<bool> duplicate(jobs.size(), false);
    // Hashed rather than ordered: paths that share long folders compare slowly.
    std::unordered_set<std::string_view> outputs;
    outputs.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].output.empty()) duplicate[i] = !outputs.insert(jobs[i].output).second;
    }
    return duplicate;
}

}  // namespace

int run_batch(const std::vector<Job>& jobs, const std::vector<std::string>& failures,
              const BatchOptions& o, const ConvertFunction& convert,
              const EstimateFunction& estimate, const RecogniseFunction& recognise,
              const PixelsFunction& pixels, const ReadFunction& read) {
    const Clock::time_point start = Clock::now();
    catch_interrupts();
    const mode_t mask = umask(0);
    umask(mask);
    const std::vector<bool> duplicate = find_duplicates(jobs);
    unsigned threads = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    const unsigned allowed = threads;  // beyond the workers: helpers of one large file
    threads = static_cast<unsigned>(
        std::min<std::size_t>(threads, std::max<std::size_t>(jobs.size(), 1)));
    set_spare_threads(allowed - threads, threads);
    const Settings settings{jobs,    duplicate, o,
                            convert, estimate,  recognise,
                            pixels,  read,      mode_t(new_file_mode & ~mask)};
    Shared s{settings};
    s.job_pixels.resize(jobs.size());
    // Several threads take the costliest jobs first, whose costs their headers tell: they read
    // those first, together, before any job starts. One thread takes as long in any order.
    s.heads_first = threads > 1 && jobs.size() > 1;
    s.heads_left = jobs.size();
    if (!s.heads_first) {
        std::vector<std::uint64_t> sizes(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i)
            sizes[i] = jobs[i].input_size;
        s.order = job_order(jobs, sizes, threads);
    }
    s.job_done = std::vector<std::atomic<bool>>(jobs.size());
    s.budget.total = default_memory_budget();
    if (o.dry_run) s.held.resize(jobs.size());
    for (const std::string& line : failures)
        fail(s, line);

    const bool progress = o.progress == 1 || (o.progress == -1 && !o.quiet && isatty(2));
    console_enable_progress(progress);
    // The closing lines are broken to fit a screen only for one: a script that reads them
    // from a file or a pipe gets each whole.
    const bool on_screen = progress || isatty(2);
    const auto closing_line = [on_screen](const std::string& line) {
        console_line(on_screen ? wrap_line(line) : line);
    };
    // The two buffers that every thread keeps hold half the budget at most, all told.
    s.kept_bytes = std::size_t(
        std::min<std::uint64_t>(kept_buffer_bytes, s.budget.total / (4 * std::uint64_t{threads})));
    std::vector<std::thread> pool;
    std::thread sizer;
    if (progress && !s.heads_first) sizer = std::thread(size_jobs, std::ref(s));
    s.running = threads;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker, std::ref(s));
    if (s.heads_first) {
        read_heads(s);
        order_by_cost(s, threads);
    }
    // At once, so that even a run shorter than a redraw shows it is under way.
    if (progress)
        console_progress(progress_line({s.files_done, jobs.size(), s.pixels_done, -1}, 0));
    {
        std::unique_lock guard(s.lock);
        Clock::time_point drawn = start, stop_asked{};
        while (s.running != 0) {
            s.finished.wait_for(guard, poll_interval);
            if (s.running == 0) break;
            const Clock::time_point now = Clock::now();
            if (interrupted()) {
                if (stop_asked == Clock::time_point{}) {
                    stop_asked = now;
                    close_memory_budget(s.budget);
                }
                // The signal reached one thread: the others' waiting calls get it too.
                for (std::thread& t : pool)
                    wake_thread(t);
                if (now - stop_asked >= interrupt_grace) break;
                continue;
            }
            if (!progress || now - drawn < redraw_interval) continue;
            drawn = now;
            const double seconds = std::chrono::duration<double>(now - start).count();
            guard.unlock();
            console_progress(progress_line(
                {s.files_done, jobs.size(), s.pixels_done, seconds_left(s, threads, seconds)},
                seconds));
            guard.lock();
        }
    }
    if (interrupted() && s.running != 0) {
        // A thread still inside one long call (a deflate, a decode): the run ends without it,
        // and only its temporary file, if it has one, needs removing.
        remove_temporaries_now();
        console_end_progress();
        const BatchCounts counts{s.converted, s.unchanged, s.skipped, s.failed, s.warned};
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        closing_line("elgtool: interrupted; " + summary_line(counts, seconds).substr(9));
        end_by_interrupt();
    }
    for (std::thread& t : pool)
        t.join();
    if (sizer.joinable()) sizer.join();
    console_end_progress();
    for (const std::vector<std::string>& lines : s.held)
        for (const std::string& line : lines)
            console_line(line);

    const BatchCounts counts{s.converted, s.unchanged, s.skipped, s.failed, s.warned};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (interrupted()) {
        closing_line("elgtool: interrupted; " + summary_line(counts, seconds).substr(9));
        end_by_interrupt();
    }
    if (!o.quiet) {
        for (const std::string& line : closing_lines(counts, seconds, o))
            closing_line(line);
    }
    return counts.failed != 0 ? 1 : 0;
}
