// The extension module elg._elg: libelg's calls over Python buffers and nothing more. The
// package's Python code makes the records, the errors, the warnings and the Pillow plugin; this
// file moves bytes in and out, and lets other threads run while the library works.
//
// It is built on the stable ABI of Python 3.11, the first whose limited API lends buffers
// (PyObject_GetBuffer and the "y*" and "w*" formats), so one binary serves every later Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdlib>

#include "elg/elg.h"

namespace {

// A Python int checked into the 32-bit unsigned value that the library takes. A value out of
// range becomes one that the library refuses (UINT32_MAX is above every side, depth, level, form
// and aux field it accepts), so that nothing wraps round into a valid value.
std::uint32_t to_u32(Py_ssize_t value) {
    return value < 0 || std::uint64_t(value) > UINT32_MAX ? UINT32_MAX : std::uint32_t(value);
}

PyObject* report_tuple(const elg_report& r) {
    return Py_BuildValue("((iKK)(iKK))", int(r.color.stop), (unsigned long long)r.color.decoded,
                         (unsigned long long)r.color.stop_offset, int(r.alpha.stop),
                         (unsigned long long)r.alpha.decoded,
                         (unsigned long long)r.alpha.stop_offset);
}

PyObject* py_read_info(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:read_info", &data)) return nullptr;
    elg_info info{};
    const elg_status status = elg_read_info(data.buf, size_t(data.len), &info);
    PyBuffer_Release(&data);
    return Py_BuildValue("(iIIIIIIIIKK)", int(status), info.form, info.type_depth, info.depth,
                         info.width, info.height, info.aux1, info.aux2, info.chunk_count,
                         (unsigned long long)info.payload_offset,
                         (unsigned long long)info.payload_size);
}

// read_chunks(data) -> (status, [(id, offset, length, body), ...]): elg_read_chunk step by step;
// each body is the bytes of it that lie inside the data. A header without a chunk list gives an
// empty list.
PyObject* py_read_chunks(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:read_chunks", &data)) return nullptr;
    const char* bytes = static_cast<const char*>(data.buf);
    PyObject* chunks = PyList_New(0);
    elg_status status = ELG_OK;
    std::uint64_t at = 0;
    elg_chunk chunk{};
    while (chunks != nullptr) {
        status = elg_read_chunk(data.buf, size_t(data.len), at, &chunk);
        if (status != ELG_OK || chunk.kind != ELG_CHUNK) break;
        // body_offset + body_size <= data.len: both fit a Py_ssize_t.
        PyObject* item =
            Py_BuildValue("(IKIy#)", chunk.id, (unsigned long long)chunk.offset, chunk.length,
                          bytes + chunk.body_offset, Py_ssize_t(chunk.body_size));
        if (item == nullptr || PyList_Append(chunks, item) != 0) Py_CLEAR(chunks);
        Py_XDECREF(item);
        at = chunk.next;
    }
    PyBuffer_Release(&data);
    if (chunks == nullptr) return nullptr;
    return Py_BuildValue("(iN)", int(status), chunks);
}

// decode(data, layout, bottom_up, max_pixels, out) -> (status, pixels, report, depth, width,
// height)
// `out` is None (a new bytearray of height * width * 4 bytes is made) or a writable buffer,
// C-contiguous, of at least that size; rows are width * 4 bytes apart either way.
PyObject* py_decode(PyObject*, PyObject* args) {
    Py_buffer data;
    int layout = 0, bottom_up = 0;
    unsigned long long max_pixels = 0;
    PyObject* out = nullptr;
    if (!PyArg_ParseTuple(args, "y*ipKO:decode", &data, &layout, &bottom_up, &max_pixels, &out)) {
        return nullptr;
    }
    PyObject* result = nullptr;
    PyObject* target = nullptr;
    Py_buffer pixels{};
    bool have_pixels = false;
    void* work = nullptr;
    elg_info info{};
    elg_status status = elg_read_info(data.buf, size_t(data.len), &info);
    const std::uint64_t count = std::uint64_t{info.width} * info.height;
    if (status == ELG_OK && max_pixels != 0 && count > max_pixels) status = ELG_TOO_LARGE;
    if (status != ELG_OK) {
        result = Py_BuildValue("(iOOIII)", int(status), Py_None, Py_None, info.depth, info.width,
                               info.height);
        goto done;
    }
    {
        const std::uint64_t bytes = count * 4;  // at most 65535 * 65535 * 4: no overflow
        const elg_decode_options options{elg_layout(layout), bottom_up, max_pixels};
        const size_t stride = size_t{info.width} * 4;
        if (bytes > std::uint64_t(PY_SSIZE_T_MAX)) {
            PyErr_NoMemory();
            goto done;
        }
        if (out == Py_None) {
            target = PyByteArray_FromStringAndSize(nullptr, Py_ssize_t(bytes));
            if (target == nullptr || PyObject_GetBuffer(target, &pixels, PyBUF_WRITABLE) != 0) {
                goto done;
            }
        } else {
            if (!PyArg_Parse(out, "w*:decode", &pixels)) goto done;
            target = out;
            Py_INCREF(target);
        }
        have_pixels = true;
        const size_t work_size = elg_work_size(&info, &options, stride);
        if (work_size == SIZE_MAX || (work = std::malloc(work_size ? work_size : 1)) == nullptr) {
            PyErr_NoMemory();
            goto done;
        }
        elg_report report{};
        PyThreadState* released = PyEval_SaveThread();  // other threads run meanwhile
        status = elg_decode(data.buf, size_t(data.len), &options, pixels.buf, size_t(pixels.len),
                            stride, work, work_size, &report);
        PyEval_RestoreThread(released);
        PyObject* report_value = report_tuple(report);
        if (report_value != nullptr) {
            result = Py_BuildValue("(iOOIII)", int(status), status == ELG_OK ? target : Py_None,
                                   report_value, info.depth, info.width, info.height);
            Py_DECREF(report_value);
        }
    }
done:
    std::free(work);
    if (have_pixels) PyBuffer_Release(&pixels);
    Py_XDECREF(target);
    PyBuffer_Release(&data);
    return result;
}

// A long call with the GIL released, on the main thread, that Ctrl-C should stop: the progress
// callback takes the GIL back every few calls (every few milliseconds) to run Python's signal
// handlers. Once a handler raises, the call is stopped and keeps the GIL and the exception.
struct Interruptible {
    PyThreadState* released;  // null while the GIL is held
    unsigned calls;
};

constexpr unsigned calls_between_checks = 8;

int check_signals(void* user, std::uint64_t, std::uint64_t) {
    Interruptible& state = *static_cast<Interruptible*>(user);
    if (++state.calls % calls_between_checks != 0) return 0;
    PyEval_RestoreThread(state.released);
    if (PyErr_CheckSignals() != 0) {
        state.released = nullptr;
        return 1;
    }
    state.released = PyEval_SaveThread();
    return 0;
}

// encode(pixels, width, height, stride, layout, bottom_up, depth, level, form, aux1, aux2, like,
//        interruptible) -> (status, bytes or None)
// `interruptible`: the caller is the main thread, whose signal handlers may stop the encoding
// (their exception is then raised); elsewhere they never run.
PyObject* py_encode(PyObject*, PyObject* args) {
    Py_buffer pixels;
    Py_ssize_t width = 0, height = 0, stride = 0, depth = 0, level = 0, form = 0, aux1 = 0,
               aux2 = 0;
    int layout = 0, bottom_up = 0, interruptible = 0;
    PyObject* like = nullptr;
    if (!PyArg_ParseTuple(args, "y*nnnipnnnnnOp:encode", &pixels, &width, &height, &stride, &layout,
                          &bottom_up, &depth, &level, &form, &aux1, &aux2, &like, &interruptible)) {
        return nullptr;
    }
    PyObject* result = nullptr;
    Py_buffer like_data{};
    bool have_like = false;
    void* work = nullptr;
    void* out = nullptr;
    if (like != Py_None) {
        if (!PyArg_Parse(like, "y*:encode", &like_data)) goto done;
        have_like = true;
    }
    {
        const elg_encode_options options{elg_layout(layout),
                                         bottom_up,
                                         to_u32(depth),
                                         level < 0 || level > INT32_MAX ? -1 : int(level),
                                         to_u32(form),
                                         to_u32(aux1),
                                         to_u32(aux2),
                                         have_like ? like_data.buf : nullptr,
                                         have_like ? size_t(like_data.len) : 0};
        const std::uint32_t w = to_u32(width), h = to_u32(height);
        const size_t row_stride = stride < 0 ? SIZE_MAX : size_t(stride);
        const size_t capacity = elg_encode_bound(w, h, &options);
        const size_t work_size = elg_encode_work_size(w, h, &options);
        if (capacity == SIZE_MAX || work_size == SIZE_MAX ||
            (out = std::malloc(capacity ? capacity : 1)) == nullptr ||
            (work = std::malloc(work_size ? work_size : 1)) == nullptr) {
            PyErr_NoMemory();
            goto done;
        }
        size_t size = 0;
        elg_status status;
        Interruptible state{PyEval_SaveThread(), 0};  // other threads run meanwhile
        const elg_progress progress{sizeof(elg_progress), check_signals, &state};
        status = elg_encode_with_progress(pixels.buf, size_t(pixels.len), w, h, row_stride,
                                          &options, work, work_size, out, capacity, &size,
                                          interruptible ? &progress : nullptr);
        if (state.released != nullptr) PyEval_RestoreThread(state.released);
        if (status == ELG_CANCELLED) {
            // result stays null: the handler's exception (KeyboardInterrupt) is raised
        } else if (status != ELG_OK) {
            result = Py_BuildValue("(iO)", int(status), Py_None);
        } else {
            PyObject* file =
                PyBytes_FromStringAndSize(static_cast<const char*>(out), Py_ssize_t(size));
            if (file != nullptr) {
                result = Py_BuildValue("(iO)", int(status), file);
                Py_DECREF(file);
            }
        }
    }
done:
    std::free(work);
    std::free(out);
    if (have_like) PyBuffer_Release(&like_data);
    PyBuffer_Release(&pixels);
    return result;
}

PyObject* py_status_text(PyObject*, PyObject* args) {
    int status = 0;
    if (!PyArg_ParseTuple(args, "i:status_text", &status)) return nullptr;
    return PyUnicode_FromString(elg_status_text(elg_status(status)));
}

PyMethodDef methods[] = {
    {"read_info", py_read_info, METH_VARARGS, "read_info(data) -> (status, form, ...)"},
    {"read_chunks", py_read_chunks, METH_VARARGS,
     "read_chunks(data) -> (status, [(id, offset, length, body), ...])"},
    {"decode", py_decode, METH_VARARGS, "decode(data, layout, bottom_up, max_pixels, out)"},
    {"encode", py_encode, METH_VARARGS, "encode(pixels, width, height, stride, layout, ...)"},
    {"status_text", py_status_text, METH_VARARGS, "status_text(status) -> str"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "elg._elg",
    "libelg's calls over Python buffers.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct Constant {
    const char* name;
    int value;
};

const Constant constants[] = {
    {"OK", ELG_OK},
    {"TRUNCATED_HEADER", ELG_TRUNCATED_HEADER},
    {"UNSUPPORTED_TYPE", ELG_UNSUPPORTED_TYPE},
    {"UNSUPPORTED_DEPTH", ELG_UNSUPPORTED_DEPTH},
    {"TOO_LARGE", ELG_TOO_LARGE},
    {"BUFFER_TOO_SMALL", ELG_BUFFER_TOO_SMALL},
    {"INVALID_ARGUMENT", ELG_INVALID_ARGUMENT},
    {"CANCELLED", ELG_CANCELLED},
    {"BGRA", ELG_BGRA},
    {"RGBA", ELG_RGBA},
    {"STOP_FULL", ELG_STOP_FULL},
    {"STOP_TERMINATOR", ELG_STOP_TERMINATOR},
    {"STOP_END_OF_DATA", ELG_STOP_END_OF_DATA},
    {"STOP_DAMAGED", ELG_STOP_DAMAGED},
};

}  // namespace

PyMODINIT_FUNC PyInit__elg(void) {
    PyObject* m = PyModule_Create(&module);
    if (m == nullptr) return nullptr;
    for (const Constant& c : constants) {
        if (PyModule_AddIntConstant(m, c.name, c.value) != 0) {
            Py_DECREF(m);
            return nullptr;
        }
    }
    if (PyModule_AddStringConstant(m, "LIBRARY_VERSION", elg_version()) != 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
