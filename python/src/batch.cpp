#include "batch.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The workers are POSIX threads, and read files with POSIX calls: one fstat and one read for
// most files.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversions.hpp"
#include "elg/elg.h"
#include "pixel_buffer.hpp"

namespace {

enum class Kind { decode, encode };

// A status of our own, beside the library's: the file could not be read (`os_error` says why).
constexpr int status_os_error = -1;

struct Job {
    // What to do: a file to read (decode), or a buffer lent by Python (decode: the file's bytes;
    // encode: the pixels, with `like`).
    std::string path;
    Py_buffer source{};
    bool have_source = false;
    Py_buffer like{};
    bool have_like = false;
    std::uint32_t width = 0, height = 0;  // encode
    std::size_t stride = 0;
    // What came of it: set by the worker, read by the Python thread once `done`.
    int status = ELG_OK;
    int os_error = 0;
    int alpha_dropped = 0;  // encode: an original's depth of 24 dropped the pixels' alpha
    elg_info info{};
    elg_report report{};
    void* out = nullptr;  // decode: the pixels; encode: the file
    std::size_t out_size = 0;
    std::string refusal;            // decode: elgtool's words for a header that is refused
    const char* kind = nullptr;     // and elg_file_kind's for it
    std::atomic<bool> done{false};  // set by the worker once the result is there to read
};

// A growing buffer for a worker's scratch memory, kept from one job to the next.
struct Scratch {
    void* data = nullptr;
    std::size_t size = 0;
};

// What the results done and not yet taken may hold before the workers wait for the Python thread
// to take some: several large images, thousands of sprites.
constexpr std::size_t held_limit = std::size_t{256} << 20;

struct State {
    Kind kind;
    elg_decode_options decode{};
    elg_encode_options encode{};  // without `like`, which each job brings
    unsigned max_threads = 1;
    std::mutex mutex;
    std::condition_variable work_added, job_done;
    // Under the mutex: the jobs added and not yet given back, oldest first, and how many of
    // them (from the front) workers have taken.
    std::deque<Job*> queue;
    std::size_t claimed = 0;
    unsigned idle = 0;  // workers waiting for a job: an added job wakes one only then
    // The bytes of the results done and not yet taken: workers start no further job while they
    // pass `held_limit`, so that a slow consumer of large images holds a bounded memory.
    std::atomic<std::size_t> held{0};
    std::atomic<bool> waiting{false};  // the Python thread waits for the oldest job's end
    std::atomic<bool> closing{false};
    // Under the mutex: the workers serving this batch, and those of them running jobs. Closing
    // waits only for the running ones (their jobs hold Python's buffers); the last of the
    // batch object and its workers to let go of the state deletes it, so that idle workers are
    // not waited for (waking fifteen of them on a busy machine took milliseconds).
    unsigned workers = 0;
    unsigned running = 0;
    unsigned holders = 1;  // the batch object, and each worker
    std::condition_variable none_running;
    Scratch own_file, own_work;  // the Python thread's, for the jobs it decodes itself
};

struct Batch {
    PyObject_HEAD State* state;
};

PyTypeObject* batch_type = nullptr;

bool reserve(Scratch& scratch, std::size_t size) {
    if (size <= scratch.size && scratch.data != nullptr) return true;
    std::free(scratch.data);
    scratch.data = std::malloc(size ? size : 1);
    scratch.size = scratch.data != nullptr ? size : 0;
    return scratch.data != nullptr;
}

// The whole file at `path`, read into `scratch`; its size, or SIZE_MAX with errno's value in
// `error`. One read for a file whose size fstat gives; a file that grows meanwhile, or whose
// size is not known (a pipe), is read on into a buffer twice as large.
std::size_t read_file(const std::string& path, Scratch& scratch, int& error) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        error = errno;
        return SIZE_MAX;
    }
    struct stat status {};
    std::size_t capacity = 65536;
    if (::fstat(file, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            ::close(file);
            error = EISDIR;
            return SIZE_MAX;
        }
        if (S_ISREG(status.st_mode) && std::uint64_t(status.st_size) < SIZE_MAX / 2) {
            capacity = std::size_t(status.st_size) + 1;  // + 1: the end is seen in one read
        }
    }
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            void* larger = std::malloc(capacity * 2);
            if (larger == nullptr) {
                error = ENOMEM;
                size = SIZE_MAX;
                break;
            }
            std::memcpy(larger, scratch.data, size);
            std::free(scratch.data);
            scratch.data = larger;
            scratch.size = capacity *= 2;
        } else if (!reserve(scratch, capacity)) {
            error = ENOMEM;
            size = SIZE_MAX;
            break;
        }
        const ssize_t got = ::read(file, static_cast<char*>(scratch.data) + size, capacity - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            size = SIZE_MAX;
            break;
        }
        if (got == 0) break;
        size += std::size_t(got);
    }
    ::close(file);
    return size;
}

void decode_job(const State& state, Job& job, Scratch& file, Scratch& work) {
    const void* data = job.have_source ? job.source.buf : nullptr;
    std::size_t size = job.have_source ? std::size_t(job.source.len) : 0;
    if (!job.have_source) {
        size = read_file(job.path, file, job.os_error);
        if (size == SIZE_MAX) {
            job.status = status_os_error;
            return;
        }
        data = file.data;
    }
    job.status = elg_read_info(data, size, &job.info);
    if (job.status == ELG_OK && !elg_plausible(data, size)) job.status = not_elg;
    if (job.status != ELG_OK) {
        char text[96];
        elg_refusal_text(data, size, text, sizeof text);
        job.refusal = text;
        job.kind = elg_file_kind(data, size);
        return;
    }
    const std::uint64_t count = std::uint64_t{job.info.width} * job.info.height;
    if (state.decode.max_pixels != 0 && count > state.decode.max_pixels) {
        job.status = ELG_TOO_LARGE;
        return;
    }
    const std::uint64_t bytes = count * 4;  // at most 65535 * 65535 * 4: no overflow
    const std::size_t stride = std::size_t{job.info.width} * 4;
    const std::size_t work_size = elg_work_size(&job.info, &state.decode, stride);
    if (bytes > std::uint64_t(PY_SSIZE_T_MAX) || work_size == SIZE_MAX ||
        !reserve(work, work_size) || (job.out = std::malloc(bytes ? bytes : 1)) == nullptr) {
        job.status = status_os_error;
        job.os_error = ENOMEM;
        return;
    }
    job.out_size = std::size_t(bytes);
    job.status = elg_decode(data, size, &state.decode, job.out, job.out_size, stride, work.data,
                            work.size, &job.report);
}

int stop_when_closing(void* user, std::uint64_t, std::uint64_t) {
    return static_cast<const State*>(user)->closing.load(std::memory_order_relaxed) ? 1 : 0;
}

void encode_job(State& state, Job& job, Scratch& work) {
    elg_encode_options options = state.encode;
    if (job.have_like) {
        options.like = job.like.buf;
        options.like_size = std::size_t(job.like.len);
        // The library's rule for an edit over its original, as encode() follows it.
        std::uint32_t depth = 0;
        job.status = elg_edit_depth(job.source.buf, std::size_t(job.source.len), job.width,
                                    job.height, job.stride, &options, &depth, &job.alpha_dropped);
        if (job.status != ELG_OK) return;
        if (options.depth != 0) job.alpha_dropped = 0;  // asked for: no original's rule
        options.depth = depth;
    }
    const std::size_t capacity = elg_encode_bound(job.width, job.height, &options);
    const std::size_t work_size = elg_encode_work_size(job.width, job.height, &options);
    if (capacity == SIZE_MAX || work_size == SIZE_MAX || !reserve(work, work_size) ||
        (job.out = std::malloc(capacity ? capacity : 1)) == nullptr) {
        job.status = status_os_error;
        job.os_error = ENOMEM;
        return;
    }
    const elg_progress progress{sizeof(elg_progress), stop_when_closing, &state};
    job.status = elg_encode_with_progress(job.source.buf, std::size_t(job.source.len), job.width,
                                          job.height, job.stride, &options, work.data, work.size,
                                          job.out, capacity, &job.out_size, &progress);
}

void run_job(State& state, Job& job, Scratch& file, Scratch& work) {
    if (job.done) return;  // refused when it was added
    if (state.kind == Kind::decode) {
        decode_job(state, job, file, work);
    } else {
        encode_job(state, job, work);
    }
    state.held += job.out_size;
    job.done = true;
    // Seen by the Python thread either as `done` before it sleeps, or by this wake-up (both
    // flags are sequentially consistent, and the wake-up is sent under the mutex).
    if (state.waiting) {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.job_done.notify_one();
    }
}

// The most jobs a worker takes at once: taking them one by one, fifteen workers on sprites of a
// few microseconds each spent their time waiting for the mutex.
constexpr std::size_t most_taken_at_once = 16;
// Idle workers are woken when this many jobs for each wait (or the Python thread waits).
constexpr std::size_t wake_at = most_taken_at_once / 2;

// Works on the batch's jobs until it closes, then leaves it (its last touch of `state`).
void serve(State* state, Scratch& file, Scratch& work) {
    std::vector<Job*> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The oldest job is always started (what is held is then nothing), so that the
            // Python thread, which takes results oldest first, never waits for a job that waits
            // for it.
            const auto ready = [state] {
                return state->closing || (state->claimed < state->queue.size() &&
                                          (state->held < held_limit || state->claimed == 0));
            };
            if (!ready()) {
                ++state->idle;
                state->work_added.wait(lock, ready);
                --state->idle;
            }
            if (state->closing) {
                --state->workers;
                const bool last = --state->holders == 0;
                lock.unlock();
                if (last) delete state;
                return;
            }
            // A share of what waits, so that every worker gets some; one at a time near the
            // memory bound.
            const std::size_t waiting_jobs = state->queue.size() - state->claimed;
            std::size_t count = waiting_jobs / (2 * std::size_t{state->max_threads});
            if (count < 1 || state->held >= held_limit / 2) count = 1;
            if (count > most_taken_at_once) count = most_taken_at_once;
            for (std::size_t i = 0; i < count; ++i) {
                taken.push_back(state->queue[state->claimed++]);
            }
            ++state->running;
        }
        for (Job* job : taken)
            run_job(*state, *job, file, work);
        taken.clear();
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->running == 0 && state->closing) state->none_running.notify_all();
    }
}

// Workers outlive their batch: one whose batch has closed waits here for the next batch that
// wants a worker, so that a batch of a few sprites does not pay for starting and ending fifteen
// threads (about 2 ms, a hundred times their decoding).
struct Spares {
    std::mutex mutex;
    std::condition_variable offered;
    std::vector<State*> offers;  // batches that want a worker, each taken by one waiting worker
    unsigned waiting = 0;        // workers waiting for an offer
};

// Never destroyed: workers may still wait on it while the process ends.
Spares* spares = new Spares;

// The most workers kept waiting; more end with their batch.
constexpr unsigned most_spares = 64;

void* worker(void* argument) {
    State* state = static_cast<State*>(argument);
    Scratch file, work;
    for (;;) {
        serve(state, file, work);
        // What a large image needed is not kept while waiting.
        std::free(file.data);
        std::free(work.data);
        file = work = Scratch{};
        std::unique_lock<std::mutex> lock(spares->mutex);
        if (spares->waiting >= most_spares) break;
        ++spares->waiting;
        spares->offered.wait(lock, [] { return !spares->offers.empty(); });
        --spares->waiting;
        state = spares->offers.back();
        spares->offers.pop_back();
    }
    return nullptr;
}

// One more worker for `state` (its mutex held): a waiting one, or a new thread. False when no
// thread can start.
bool add_worker(State& state) {
    {
        std::lock_guard<std::mutex> lock(spares->mutex);
        if (spares->waiting > spares->offers.size()) {
            spares->offers.push_back(&state);
            spares->offered.notify_one();
            ++state.workers;
            ++state.holders;
            return true;
        }
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, worker, &state) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        ++state.workers;
        ++state.holders;
    }
    return started;
}

// After fork() the child has none of the parent's waiting workers.
void forget_spares() {
    spares = new Spares;
}

// Frees what a job holds; with the GIL, for its buffers.
void drop_job(Job* job) {
    if (job->have_source) PyBuffer_Release(&job->source);
    if (job->have_like) PyBuffer_Release(&job->like);
    std::free(job->out);
    delete job;
}

void stop_workers(State& state) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.closing = true;
    }
    state.work_added.notify_all();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.running == 0) return;
    lock.unlock();
    PyThreadState* released = PyEval_SaveThread();
    lock.lock();
    state.none_running.wait(lock, [&state] { return state.running == 0; });
    lock.unlock();
    PyEval_RestoreThread(released);
}

void close_state(State*& state) {
    if (state == nullptr) return;
    stop_workers(*state);
    // No worker runs a job now, and none will: what the jobs hold is Python's to free.
    for (Job* job : state->queue)
        drop_job(job);
    state->queue.clear();
    std::free(state->own_file.data);
    std::free(state->own_work.data);
    state->own_file = state->own_work = Scratch{};
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        last = --state->holders == 0;
    }
    if (last) delete state;
    state = nullptr;
}

void batch_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    close_state(reinterpret_cast<Batch*>(self)->state);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

State* open_state(PyObject* self) {
    State* state = reinterpret_cast<Batch*>(self)->state;
    if (state == nullptr) PyErr_SetString(PyExc_ValueError, "the batch is closed");
    return state;
}

// Queues a job, starting one more worker while there are fewer than allowed.
PyObject* add_job(State& state, Job* job) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.queue.push_back(job);
        // Idle workers are woken once a few jobs wait, not for each (the wake-ups would cost
        // the Python thread more than sprites take to decode); next() wakes them for the
        // oldest job if it must wait for it.
        if (state.workers < state.max_threads) {
            // No more threads: those that run do the work (none: the Python thread).
            if (!add_worker(state)) state.max_threads = state.workers;
        } else if (state.idle != 0 &&
                   state.queue.size() - state.claimed >= wake_at * state.max_threads) {
            state.work_added.notify_all();
        }
    }
    Py_RETURN_NONE;
}

// add_file(path: bytes): decode the file at `path` (os.fsencode'd).
PyObject* batch_add_file(PyObject* self, PyObject* args) {
    State* state = open_state(self);
    if (state == nullptr) return nullptr;
    const char* path = nullptr;
    Py_ssize_t length = 0;
    if (!PyArg_ParseTuple(args, "y#:add_file", &path, &length)) return nullptr;
    if (std::memchr(path, 0, std::size_t(length)) != nullptr) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        return nullptr;
    }
    Job* job = new (std::nothrow) Job;
    if (job == nullptr) return PyErr_NoMemory();
    job->path.assign(path, std::size_t(length));
    return add_job(*state, job);
}

// add_data(data: buffer): decode the ELG file in `data`, held until its result is taken.
PyObject* batch_add_data(PyObject* self, PyObject* args) {
    State* state = open_state(self);
    if (state == nullptr) return nullptr;
    Job* job = new (std::nothrow) Job;
    if (job == nullptr) return PyErr_NoMemory();
    if (!PyArg_ParseTuple(args, "y*:add_data", &job->source)) {
        delete job;
        return nullptr;
    }
    job->have_source = true;
    return add_job(*state, job);
}

// add_pixels(pixels: buffer, width, height, stride, like: buffer or None): encode them. The
// buffer is checked against its sides here, before any memory is taken for the file.
PyObject* batch_add_pixels(PyObject* self, PyObject* args) {
    State* state = open_state(self);
    if (state == nullptr) return nullptr;
    Job* job = new (std::nothrow) Job;
    if (job == nullptr) return PyErr_NoMemory();
    Py_ssize_t width = 0, height = 0, stride = 0;
    PyObject* like = nullptr;
    if (!PyArg_ParseTuple(args, "y*nnnO:add_pixels", &job->source, &width, &height, &stride,
                          &like)) {
        delete job;
        return nullptr;
    }
    job->have_source = true;
    if (like != Py_None) {
        if (!PyArg_Parse(like, "y*:add_pixels", &job->like)) {
            drop_job(job);
            return nullptr;
        }
        job->have_like = true;
    }
    job->width = to_u32(width);
    job->height = to_u32(height);
    job->stride = stride < 0 ? SIZE_MAX : std::size_t(stride);
    const int status =
        check_pixels(std::size_t(job->source.len), job->width, job->height, job->stride);
    if (status != ELG_OK) {
        // Given back in its turn like any other result, without being encoded.
        job->status = status;
        job->done = true;
    }
    return add_job(*state, job);
}

// The result of a decode job: (status, pixels, report, depth, width, height, refusal, errno,
// kind): `kind` is what a refused file starts like ("PNG", "BMP", or None).
PyObject* decode_result(Job& job) {
    PyObject* pixels = Py_None;
    Py_INCREF(pixels);
    if (job.status == ELG_OK) {
        Py_DECREF(pixels);
        pixels = pixel_buffer_new(job.out, job.out_size);
        job.out = nullptr;  // the buffer owns it now, or has freed it
        if (pixels == nullptr) return nullptr;
    }
    PyObject* report = report_tuple(job.report);
    if (report == nullptr) {
        Py_DECREF(pixels);
        return nullptr;
    }
    return Py_BuildValue("(iNNIIIs#iz)", job.status, pixels, report, job.info.depth, job.info.width,
                         job.info.height, job.refusal.data(), Py_ssize_t(job.refusal.size()),
                         job.os_error, job.kind);
}

// The result of an encode job: (status, file or None, errno).
PyObject* encode_result(const Job& job) {
    if (job.status != ELG_OK) return Py_BuildValue("(iOii)", job.status, Py_None, job.os_error, 0);
    return Py_BuildValue("(iy#ii)", job.status, static_cast<const char*>(job.out),
                         Py_ssize_t(job.out_size), job.os_error, job.alpha_dropped);
}

// next() -> the oldest job's result, waiting for it; None once every job added is given back.
PyObject* batch_next(PyObject* self, PyObject*) {
    State* state = open_state(self);
    if (state == nullptr) return nullptr;
    Job* job = nullptr;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (state->queue.empty()) Py_RETURN_NONE;
        job = state->queue.front();
        if (!job->done && state->claimed == 0 &&
            (state->kind == Kind::decode || state->workers == 0)) {
            // No worker has the oldest job (they sleep, or have not started): rather than wait
            // for one to wake, which on a busy machine took longer than decoding a sprite, the
            // Python thread decodes it itself, without the GIL, while the workers wake for the
            // rest. (Encoding takes long enough to wait for a worker, and stays interruptible.)
            state->claimed = 1;
            if (state->idle != 0 && state->queue.size() > 1) state->work_added.notify_all();
            lock.unlock();
            PyThreadState* released = PyEval_SaveThread();
            run_job(*state, *job, state->own_file, state->own_work);
            PyEval_RestoreThread(released);
            lock.lock();
        } else if (!job->done && state->claimed == 0) {
            state->work_added.notify_all();
        }
        while (!job->done) {
            // Waits without the GIL, waking now and then to run the main thread's signal
            // handlers, so that Ctrl-C stops a long batch.
            PyThreadState* released = PyEval_SaveThread();
            state->waiting = true;
            state->job_done.wait_for(lock, std::chrono::milliseconds(20),
                                     [job] { return job->done.load(); });
            state->waiting = false;
            lock.unlock();
            PyEval_RestoreThread(released);
            if (PyErr_CheckSignals() != 0) return nullptr;
            lock.lock();
        }
        state->queue.pop_front();
        if (state->claimed > 0) --state->claimed;  // workers claim from the front
        // Taking a large result may let waiting workers go on.
        const bool was_full = state->held >= held_limit;
        state->held -= job->out_size;
        if (was_full && state->held < held_limit && state->idle != 0) {
            state->work_added.notify_all();
        }
    }
    PyObject* result = state->kind == Kind::decode ? decode_result(*job) : encode_result(*job);
    drop_job(job);
    return result;
}

// close(): stops the workers (an encoding stops within milliseconds) and drops every job.
PyObject* batch_close(PyObject* self, PyObject*) {
    close_state(reinterpret_cast<Batch*>(self)->state);
    Py_RETURN_NONE;
}

PyObject* new_batch(State* state) {
    if (state == nullptr) return PyErr_NoMemory();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(batch_type, Py_tp_alloc));
    auto* batch = reinterpret_cast<Batch*>(alloc(batch_type, 0));
    if (batch == nullptr) {
        delete state;
        return nullptr;
    }
    batch->state = state;
    return reinterpret_cast<PyObject*>(batch);
}

unsigned thread_count(Py_ssize_t threads) {
    if (threads > 0) return threads > 1024 ? 1024 : unsigned(threads);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

// decode_batch(layout, bottom_up, max_pixels, threads) -> Batch
PyObject* py_decode_batch(PyObject*, PyObject* args) {
    int layout = 0, bottom_up = 0;
    unsigned long long max_pixels = 0;
    Py_ssize_t threads = 0;
    if (!PyArg_ParseTuple(args, "ipKn:decode_batch", &layout, &bottom_up, &max_pixels, &threads)) {
        return nullptr;
    }
    State* state = new (std::nothrow) State{};
    if (state != nullptr) {
        state->kind = Kind::decode;
        state->decode = {elg_layout(layout), bottom_up, max_pixels};
        state->max_threads = thread_count(threads);
    }
    return new_batch(state);
}

// encode_batch(layout, bottom_up, depth, level, form, aux1, aux2, threads) -> Batch
PyObject* py_encode_batch(PyObject*, PyObject* args) {
    int layout = 0, bottom_up = 0;
    Py_ssize_t depth = 0, level = 0, form = 0, aux1 = 0, aux2 = 0, threads = 0;
    if (!PyArg_ParseTuple(args, "ipnnnnnn:encode_batch", &layout, &bottom_up, &depth, &level, &form,
                          &aux1, &aux2, &threads)) {
        return nullptr;
    }
    State* state = new (std::nothrow) State{};
    if (state != nullptr) {
        state->kind = Kind::encode;
        state->encode = encode_options(layout, bottom_up, depth, level, form, aux1, aux2);
        state->max_threads = thread_count(threads);
    }
    return new_batch(state);
}

PyMethodDef batch_methods[] = {
    {"add_file", batch_add_file, METH_VARARGS, "add_file(path: bytes): decode that file"},
    {"add_data", batch_add_data, METH_VARARGS, "add_data(data): decode the file in data"},
    {"add_pixels", batch_add_pixels, METH_VARARGS,
     "add_pixels(pixels, width, height, stride, like): encode them"},
    {"next", batch_next, METH_NOARGS, "next() -> the oldest job's result, or None"},
    {"close", batch_close, METH_NOARGS, "close(): stop the workers, drop every job"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* batch_new_from_python(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "batches come from decode_batch and encode_batch");
    return nullptr;
}

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(batch_dealloc)},
    {Py_tp_methods, batch_methods},
    {Py_tp_new, reinterpret_cast<void*>(batch_new_from_python)},
    {Py_tp_doc, const_cast<char*>("Files decoded or encoded on C++ threads.")},
    {0, nullptr},
};

PyType_Spec batch_type_shape = {"elg._elg.Batch", sizeof(Batch), 0, Py_TPFLAGS_DEFAULT, slots};

}  // namespace

PyMethodDef batch_functions[] = {
    {"decode_batch", py_decode_batch, METH_VARARGS,
     "decode_batch(layout, bottom_up, max_pixels, threads) -> Batch"},
    {"encode_batch", py_encode_batch, METH_VARARGS,
     "encode_batch(layout, bottom_up, depth, level, form, aux1, aux2, threads) -> Batch"},
    {nullptr, nullptr, 0, nullptr},
};

int add_batch_type(PyObject* module) {
    pthread_atfork(nullptr, nullptr, forget_spares);
    batch_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&batch_type_shape));
    if (batch_type == nullptr) return -1;
    Py_INCREF(reinterpret_cast<PyObject*>(batch_type));
    if (PyModule_AddObject(module, "Batch", reinterpret_cast<PyObject*>(batch_type)) != 0) {
        Py_DECREF(reinterpret_cast<PyObject*>(batch_type));
        return -1;
    }
    return PyModule_AddFunctions(module, batch_functions);
}
