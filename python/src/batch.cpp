#include "batch.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "conversions.hpp"
#include "elg/elg.h"
#include "elg_file_read.hpp"
#include "pixel_buffer.hpp"
#include "records.hpp"
#include "work_ahead.hpp"

namespace {

enum class Kind { decode, encode };

// A status of our own, beside the library's: the file could not be read (`os_error` says why).
constexpr int status_os_error = -1;

struct Job : AheadJob {
    Kind kind = Kind::decode;
    // What to do: a file to read (decode), or a buffer lent by Python (decode: the file's bytes;
    // encode: the pixels, with `like`), with the batch's options.
    std::string path;
    Py_buffer source{};
    bool have_source = false;
    Py_buffer like{};
    bool have_like = false;
    std::uint32_t width = 0, height = 0;  // encode
    std::size_t stride = 0;
    elg_decode_options decode{};
    elg_encode_options encode{};
    // What came of it: set by the worker, read by the Python thread once it is done.
    int status = ELG_OK;
    bool refused_early = false;  // encode: the pixels failed their check when added
    int os_error = 0;
    int alpha_dropped = 0;  // encode: an original's depth of 24 dropped the pixels' alpha
    elg_info info{};
    elg_report report{};
    void* out = nullptr;  // decode: the pixels; encode: the file
    std::size_t out_size = 0;
    std::string refusal;            // decode: elgtool's words for a header that is refused
    const char* kind_of = nullptr;  // and elg_file_kind's for it
};

// What the results done and not yet taken may hold before the workers wait for the Python thread
// to take some: several large images, thousands of sprites.
constexpr std::size_t held_limit = std::size_t{256} << 20;

// The Python thread waits for a result this long at a time, then runs the main thread's signal
// handlers, so that Ctrl-C stops a long batch.
constexpr std::chrono::milliseconds signal_interval{20};

struct Batch {
    PyObject_HEAD AheadPool* pool;
    Kind kind;
    elg_decode_options decode;
    elg_encode_options encode;  // without `like`, which each job brings
};

PyTypeObject* batch_type = nullptr;

void decode_job(Job& job, WorkerMemory& memory, bool may_wait) {
    const void* data = job.have_source ? job.source.buf : nullptr;
    std::size_t size = job.have_source ? std::size_t(job.source.len) : 0;
    if (!job.have_source) {
        const FileRead read =
            read_elg_file(job.path.c_str(), memory.file, job.decode.max_pixels, may_wait);
        if (read.error != 0) {
            job.status = status_os_error;
            job.os_error = read.error;
            return;
        }
        data = memory.file.data;
        size = read.size;
    }
    job.status = elg_read_info(data, size, &job.info);
    if (job.status == ELG_OK && !elg_plausible(data, size)) job.status = not_elg;
    if (job.status != ELG_OK) {
        char text[96];
        elg_refusal_text(data, size, text, sizeof text);
        job.refusal = text;
        job.kind_of = elg_file_kind(data, size);
        return;
    }
    const std::uint64_t count = std::uint64_t{job.info.width} * job.info.height;
    if (job.decode.max_pixels != 0 && count > job.decode.max_pixels) {
        job.status = ELG_TOO_LARGE;
        return;
    }
    const std::uint64_t bytes = count * 4;  // at most 65535 * 65535 * 4: no overflow
    const std::size_t stride = std::size_t{job.info.width} * 4;
    const std::size_t work_size = elg_work_size(&job.info, &job.decode, stride);
    if (bytes > std::uint64_t(PY_SSIZE_T_MAX) || work_size == SIZE_MAX ||
        !reserve(memory.work, work_size) || (job.out = std::malloc(bytes ? bytes : 1)) == nullptr) {
        job.status = status_os_error;
        job.os_error = ENOMEM;
        return;
    }
    job.out_size = std::size_t(bytes);
    job.status = elg_decode(data, size, &job.decode, job.out, job.out_size, stride,
                            memory.work.data, memory.work.size, &job.report);
}

int stop_when_closing(void* user, std::uint64_t, std::uint64_t) {
    return ahead_closing(*static_cast<const AheadPool*>(user)) ? 1 : 0;
}

void encode_job(AheadPool& pool, Job& job, Scratch& work) {
    elg_encode_options options = job.encode;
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
    const elg_progress progress{sizeof(elg_progress), stop_when_closing, &pool};
    job.status = elg_encode_with_progress(job.source.buf, std::size_t(job.source.len), job.width,
                                          job.height, job.stride, &options, work.data, work.size,
                                          job.out, capacity, &job.out_size, &progress);
}

std::size_t run_job(AheadPool& pool, AheadJob& ahead, WorkerMemory& memory, bool may_wait) {
    Job& job = static_cast<Job&>(ahead);
    if (job.refused_early) return 0;
    if (job.kind == Kind::decode) {
        decode_job(job, memory, may_wait);
    } else {
        encode_job(pool, job, memory.work);
    }
    return job.out_size;
}
// Whether the Python thread may do the job itself: a decoding from memory, or of a regular
// file (a FIFO may wait for ever for a writer, and Ctrl-C must still stop the wait). Encoding
// takes long enough to wait for a worker, and stays interruptible.
bool runs_anywhere(const AheadJob& ahead) {
    const Job& job = static_cast<const Job&>(ahead);
    if (job.kind != Kind::decode) return false;
    if (job.have_source) return true;
    struct stat status {};
    return ::stat(job.path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Frees a job abandoned to its worker: what it borrowed is given back already.
void discard(AheadJob* ahead) {
    Job* job = static_cast<Job*>(ahead);
    std::free(job->out);
    delete job;
}

// Gives back what a job borrows from Python; with the GIL.
void give_back(AheadJob& ahead) {
    Job& job = static_cast<Job&>(ahead);
    if (job.have_source) PyBuffer_Release(&job.source);
    if (job.have_like) PyBuffer_Release(&job.like);
    job.have_source = job.have_like = false;
}

// Frees what a job holds; with the GIL, for its buffers.
void drop_job(Job* job) {
    give_back(*job);
    discard(job);
}

const AheadCalls calls{run_job, runs_anywhere, discard, give_back};

void close_pool(Batch& batch) {
    AheadPool* pool = batch.pool;
    if (pool == nullptr) return;
    batch.pool = nullptr;
    // In a forked child the workers are not there and the pool's lock may be held for ever:
    // what the pool holds is left as it is.
    if (ahead_forked(*pool)) return;
    std::vector<AheadJob*> freed;
    ahead_abandon(*pool, freed);
    // The jobs still running that borrow Python's memory end soon (an encoding is stopped
    // within milliseconds): waited for without the GIL.
    PyThreadState* released = PyEval_SaveThread();
    ahead_finish(pool, freed);
    PyEval_RestoreThread(released);
    for (AheadJob* job : freed)
        drop_job(static_cast<Job*>(job));
}

void batch_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    close_pool(*reinterpret_cast<Batch*>(self));
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

AheadPool* open_pool(PyObject* self) {
    AheadPool* pool = reinterpret_cast<Batch*>(self)->pool;
    if (pool == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the batch is closed");
    } else if (ahead_forked(*pool)) {
        PyErr_SetString(PyExc_RuntimeError,
                        "this batch was started before fork(), in the parent process, and its "
                        "threads are not in this one: start a new decode_many or encode_many "
                        "here");
        pool = nullptr;
    }
    return pool;
}

Job* new_job(const Batch& batch) {
    Job* job = new (std::nothrow) Job;
    if (job == nullptr) return nullptr;
    job->kind = batch.kind;
    job->decode = batch.decode;
    job->encode = batch.encode;
    return job;
}

PyObject* add_job(AheadPool& pool, Job* job) {
    job->borrows = job->have_source || job->have_like;
    // Known now for all but a path, which runs_anywhere looks at when it comes to that.
    job->runs_here_known = job->kind == Kind::encode || job->have_source;
    job->runs_here = job->kind == Kind::decode && job->have_source;
    ahead_add(pool, job);
    Py_RETURN_NONE;
}

// add_file(path: bytes): decode the file at `path` (os.fsencode'd).
PyObject* batch_add_file(PyObject* self, PyObject* args) {
    AheadPool* pool = open_pool(self);
    if (pool == nullptr) return nullptr;
    const char* path = nullptr;
    Py_ssize_t length = 0;
    if (!PyArg_ParseTuple(args, "y#:add_file", &path, &length)) return nullptr;
    if (std::memchr(path, 0, std::size_t(length)) != nullptr) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        return nullptr;
    }
    Job* job = new_job(*reinterpret_cast<Batch*>(self));
    if (job == nullptr) return PyErr_NoMemory();
    job->path.assign(path, std::size_t(length));
    return add_job(*pool, job);
}

// add_data(data: buffer): decode the ELG file in `data`, held until its result is taken.
PyObject* batch_add_data(PyObject* self, PyObject* args) {
    AheadPool* pool = open_pool(self);
    if (pool == nullptr) return nullptr;
    Job* job = new_job(*reinterpret_cast<Batch*>(self));
    if (job == nullptr) return PyErr_NoMemory();
    if (!PyArg_ParseTuple(args, "y*:add_data", &job->source)) {
        delete job;
        return nullptr;
    }
    job->have_source = true;
    return add_job(*pool, job);
}

// add_pixels(pixels: buffer, width, height, stride, like: buffer or None): encode them. The
// buffer is checked against its sides here, before any memory is taken for the file.
PyObject* batch_add_pixels(PyObject* self, PyObject* args) {
    AheadPool* pool = open_pool(self);
    if (pool == nullptr) return nullptr;
    Job* job = new_job(*reinterpret_cast<Batch*>(self));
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
        job->refused_early = true;
    }
    return add_job(*pool, job);
}

// The result of a decode job: its Decoding record.
PyObject* decode_result(Job& job) {
    PyObject* pixels = Py_None;
    Py_INCREF(pixels);
    if (job.status == ELG_OK) {
        Py_DECREF(pixels);
        pixels = pixel_buffer_new(job.out, job.out_size);
        job.out = nullptr;  // the buffer owns it now, or has freed it
        if (pixels == nullptr) return nullptr;
    }
    return decoding_record(job.status, pixels, job.info, job.report, job.refusal.data(),
                           job.refusal.size(), job.os_error, job.kind_of);
}

// The result of an encode job: (status, file or None, errno).
PyObject* encode_result(const Job& job) {
    if (job.status != ELG_OK) {
        return make_record(Record::encoding, "(iOii)", job.status, Py_None, job.os_error, 0);
    }
    return make_record(Record::encoding, "(iy#ii)", job.status, static_cast<const char*>(job.out),
                       Py_ssize_t(job.out_size), job.os_error, job.alpha_dropped);
}

// next() -> the oldest job's result, waiting for it; None once every job added is given back.
PyObject* batch_next(PyObject* self, PyObject*) {
    AheadPool* pool = open_pool(self);
    if (pool == nullptr) return nullptr;
    // A result that is there already is taken without letting go of the GIL.
    bool none_queued = false;
    AheadJob* done = ahead_done(*pool, none_queued);
    if (none_queued) Py_RETURN_NONE;
    while (done == nullptr) {
        // Waits without the GIL, waking now and then to run the main thread's signal handlers,
        // so that Ctrl-C stops a long batch.
        PyThreadState* released = PyEval_SaveThread();
        done = ahead_next(*pool, signal_interval, none_queued);
        PyEval_RestoreThread(released);
        if (done == nullptr && PyErr_CheckSignals() != 0) return nullptr;
    }
    Job* job = static_cast<Job*>(done);
    PyObject* result = job->kind == Kind::decode ? decode_result(*job) : encode_result(*job);
    drop_job(job);
    return result;
}

// close(): stops the workers (an encoding stops within milliseconds) and drops every job; a
// worker blocked in a read (a FIFO without a writer) is left to end on its own.
PyObject* batch_close(PyObject* self, PyObject*) {
    close_pool(*reinterpret_cast<Batch*>(self));
    Py_RETURN_NONE;
}

PyObject* new_batch(Kind kind, unsigned threads, const elg_decode_options& decode,
                    const elg_encode_options& encode) {
    AheadPool* pool = ahead_open(calls, threads, held_limit);
    if (pool == nullptr) return PyErr_NoMemory();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(batch_type, Py_tp_alloc));
    auto* batch = reinterpret_cast<Batch*>(alloc(batch_type, 0));
    if (batch == nullptr) {
        std::vector<AheadJob*> none;
        ahead_abandon(*pool, none);
        ahead_finish(pool, none);
        return nullptr;
    }
    batch->pool = pool;
    batch->kind = kind;
    batch->decode = decode;
    batch->encode = encode;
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
    const elg_decode_options decode{elg_layout(layout), bottom_up, max_pixels};
    return new_batch(Kind::decode, thread_count(threads), decode, elg_encode_options{});
}

// encode_batch(layout, bottom_up, depth, level, form, aux1, aux2, threads) -> Batch
PyObject* py_encode_batch(PyObject*, PyObject* args) {
    int layout = 0, bottom_up = 0;
    Py_ssize_t depth = 0, level = 0, form = 0, aux1 = 0, aux2 = 0, threads = 0;
    if (!PyArg_ParseTuple(args, "ipnnnnnn:encode_batch", &layout, &bottom_up, &depth, &level, &form,
                          &aux1, &aux2, &threads)) {
        return nullptr;
    }
    const elg_encode_options encode =
        encode_options(layout, bottom_up, depth, level, form, aux1, aux2);
    return new_batch(Kind::encode, thread_count(threads), elg_decode_options{}, encode);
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
    batch_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&batch_type_shape));
    if (batch_type == nullptr) return -1;
    Py_INCREF(reinterpret_cast<PyObject*>(batch_type));
    if (PyModule_AddObject(module, "Batch", reinterpret_cast<PyObject*>(batch_type)) != 0) {
        Py_DECREF(reinterpret_cast<PyObject*>(batch_type));
        return -1;
    }
    return PyModule_AddFunctions(module, batch_functions);
}
