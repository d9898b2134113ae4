// The extension module elg._elg: libelg's calls over Python buffers and nothing more. The
// package's Python code makes the records, the errors, the warnings and the Pillow plugin; this
// file moves bytes in and out, and lets other threads run while the library works on images
// large enough for that to pay. batch.cpp runs many files on C++ threads.
//
// It is built on the stable ABI of Python 3.11, the first whose limited API lends buffers
// (PyObject_GetBuffer, the "y*" and "w*" formats, and the buffer slots of a type of our own),
// so one binary serves every later Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "batch.hpp"
#include "conversions.hpp"
#include "elg/elg.h"
#include "elg_file_read.hpp"
#include "image_files.hpp"
#include "pixel_buffer.hpp"
#include "records.hpp"

namespace {

// The sizes (pixels of the image) from which a call lets other threads run while the library
// works. Below them the work takes less time than handing the GIL over and getting it back
// while other threads want it too, and a pool of threads over small sprites ran slower than
// one thread; python/bench/threads_bench.py measures where the release starts to pay. Encoding
// costs several times more a pixel than decoding, so it pays sooner.
unsigned long long release_decode_pixels = 49152;
unsigned long long release_encode_pixels = 2048;

// A GIL let go only when `release` says so.
struct MaybeReleased {
    PyThreadState* state = nullptr;
};

MaybeReleased release_if(bool release) {
    return {release ? PyEval_SaveThread() : nullptr};
}

void take_back(MaybeReleased& released) {
    if (released.state != nullptr) PyEval_RestoreThread(released.state);
    released.state = nullptr;
}

PyObject* py_read_info(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:read_info", &data)) return nullptr;
    elg_info info{};
    const elg_status status = elg_read_info(data.buf, size_t(data.len), &info);
    PyBuffer_Release(&data);
    return make_record(Record::header, "(iIIIIIIIIKK)", int(status), info.form, info.type_depth,
                       info.depth, info.width, info.height, info.aux1, info.aux2, info.chunk_count,
                       (unsigned long long)info.payload_offset,
                       (unsigned long long)info.payload_size);
}

// read_chunks(data) -> (status, [(id, offset, length, body), ...], end, end_offset, length):
// elg_read_chunk step by step; each body is the bytes of it that lie inside the data. `end` is
// the kind of the step that ended the list (ELG_CHUNKS_END, _CUT, _BAD_LENGTH or _NONE), at
// `end_offset`, with the length field it read for a bad length. A header without a chunk list
// gives an empty list.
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
    return make_record(Record::chunk_list, "(iNiKI)", int(status), chunks, int(chunk.kind),
                       (unsigned long long)chunk.offset, chunk.length);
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
    int status = elg_read_info(data.buf, size_t(data.len), &info);
    const std::uint64_t count = std::uint64_t{info.width} * info.height;
    if (status == ELG_OK && !elg_plausible(data.buf, size_t(data.len))) status = not_elg;
    if (status == ELG_OK && max_pixels != 0 && count > max_pixels) status = ELG_TOO_LARGE;
    if (status != ELG_OK) {
        Py_INCREF(Py_None);
        result = decoding_record(int(status), Py_None, info, elg_report{}, "", 0, 0, nullptr);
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
        MaybeReleased released = release_if(count >= release_decode_pixels);
        status = elg_decode(data.buf, size_t(data.len), &options, pixels.buf, size_t(pixels.len),
                            stride, work, work_size, &report);
        take_back(released);
        PyObject* given = status == ELG_OK ? target : Py_None;
        Py_INCREF(given);
        result = decoding_record(int(status), given, info, report, "", 0, 0, nullptr);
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
//        interruptible) -> (status, bytes or None, alpha dropped)
// With `like`, the depth is the library's rule for an edit over its original (elg_edit_depth):
// the one asked for, else the original's; `alpha dropped` is 1 when that drops alpha.
// `interruptible`: the caller is the main thread, whose signal handlers may stop the encoding
// (their exception is then raised); elsewhere they never run. The pixels are checked against
// the sides before any memory is taken.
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
    int dropped = 0;
    void* work = nullptr;
    void* out = nullptr;
    const std::uint32_t w = to_u32(width), h = to_u32(height);
    const size_t row_stride = stride < 0 ? SIZE_MAX : size_t(stride);
    elg_encode_options options = encode_options(layout, bottom_up, depth, level, form, aux1, aux2);
    if (const int refused = check_pixels(size_t(pixels.len), w, h, row_stride); refused != ELG_OK) {
        result = make_record(Record::encoding, "(iOii)", refused, Py_None, 0, 0);
        goto done;
    }
    if (like != Py_None) {
        if (!PyArg_Parse(like, "y*:encode", &like_data)) goto done;
        have_like = true;
        options.like = like_data.buf;
        options.like_size = size_t(like_data.len);
        std::uint32_t chosen = 0;
        const elg_status depth_status = elg_edit_depth(pixels.buf, size_t(pixels.len), w, h,
                                                       row_stride, &options, &chosen, &dropped);
        if (depth_status != ELG_OK) {
            result = make_record(Record::encoding, "(iOii)", int(depth_status), Py_None, 0, 0);
            goto done;
        }
        if (options.depth != 0) dropped = 0;  // asked for: no original's rule
        options.depth = chosen;
    }
    {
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
        if (std::uint64_t{w} * h >= release_encode_pixels) {
            Interruptible state{PyEval_SaveThread(), 0};  // other threads run meanwhile
            const elg_progress progress{sizeof(elg_progress), check_signals, &state};
            status = elg_encode_with_progress(pixels.buf, size_t(pixels.len), w, h, row_stride,
                                              &options, work, work_size, out, capacity, &size,
                                              interruptible ? &progress : nullptr);
            if (state.released != nullptr) PyEval_RestoreThread(state.released);
        } else {  // a few milliseconds at most: no handover, no signals to check
            status = elg_encode(pixels.buf, size_t(pixels.len), w, h, row_stride, &options, work,
                                work_size, out, capacity, &size);
        }
        if (status == ELG_CANCELLED) {
            // result stays null: the handler's exception (KeyboardInterrupt) is raised
        } else if (status != ELG_OK) {
            result = make_record(Record::encoding, "(iOii)", int(status), Py_None, 0, 0);
        } else {
            PyObject* file =
                PyBytes_FromStringAndSize(static_cast<const char*>(out), Py_ssize_t(size));
            if (file != nullptr) {
                result = make_record(Record::encoding, "(iOii)", int(status), file, 0, dropped);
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

// plausible(data) -> bool: elg_plausible, the one rule for "is this an ELG file?".
PyObject* py_plausible(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:plausible", &data)) return nullptr;
    const int plausible = elg_plausible(data.buf, size_t(data.len));
    PyBuffer_Release(&data);
    return PyBool_FromLong(plausible);
}

// A text that the library wrote as snprintf does, as a str: what fitted in `capacity` bytes.
PyObject* text_object(const char* text, size_t length, size_t capacity) {
    return PyUnicode_FromStringAndSize(text, Py_ssize_t(length < capacity ? length : capacity - 1));
}

// refusal_text(data) -> str: elgtool's words for bytes not read as an ELG file ("" if they are).
PyObject* py_refusal_text(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:refusal_text", &data)) return nullptr;
    char text[128];
    const size_t length = elg_refusal_text(data.buf, size_t(data.len), text, sizeof text);
    PyBuffer_Release(&data);
    return text_object(text, length, sizeof text);
}

// chunk_list_text(data) -> str: what is wrong with a form 2 file's chunk list ("" if nothing).
PyObject* py_chunk_list_text(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:chunk_list_text", &data)) return nullptr;
    char text[160];
    const size_t length = elg_chunk_list_text(data.buf, size_t(data.len), text, sizeof text);
    PyBuffer_Release(&data);
    return text_object(text, length, sizeof text);
}

// file_kind(data) -> "ELG", "PNG", "BMP", another format's name or None: elg_file_kind.
PyObject* py_file_kind(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:file_kind", &data)) return nullptr;
    const char* kind = elg_file_kind(data.buf, size_t(data.len));
    PyBuffer_Release(&data);
    if (kind == nullptr) Py_RETURN_NONE;
    return PyUnicode_FromString(kind);
}

// stop_words(stop) -> (text, name, is_fault): elg_stop_text, elg_stop_name, elg_stop_is_fault.
PyObject* py_stop_words(PyObject*, PyObject* args) {
    int stop = 0;
    if (!PyArg_ParseTuple(args, "i:stop_words", &stop)) return nullptr;
    return make_record(Record::stop_words, "(ssO)", elg_stop_text(elg_stop(stop)),
                       elg_stop_name(elg_stop(stop)),
                       elg_stop_is_fault(elg_stop(stop)) ? Py_True : Py_False);
}

// plane_end_text(stop, decoded, stop_offset, total) -> str: elg_plane_end_text.
PyObject* py_plane_end_text(PyObject*, PyObject* args) {
    int stop = 0;
    unsigned long long decoded = 0, stop_offset = 0, total = 0;
    if (!PyArg_ParseTuple(args, "iKKK:plane_end_text", &stop, &decoded, &stop_offset, &total)) {
        return nullptr;
    }
    const elg_plane_report plane{elg_stop(stop), decoded, stop_offset};
    char text[160];
    const size_t length = elg_plane_end_text(&plane, total, text, sizeof text);
    return text_object(text, length, sizeof text);
}

// plane_fault_texts(depth, width, height, colour, alpha) -> [str]: elg_plane_fault_text for
// each plane (colour, then alpha), the lines of the planes that ran out or were damaged; each
// plane is (stop, decoded, stop_offset).
PyObject* py_plane_fault_texts(PyObject*, PyObject* args) {
    elg_info info{};
    elg_report report{};
    int color_stop = 0, alpha_stop = 0;
    unsigned long long color_done = 0, color_at = 0, alpha_done = 0, alpha_at = 0;
    if (!PyArg_ParseTuple(args, "III(iKK)(iKK):plane_fault_texts", &info.depth, &info.width,
                          &info.height, &color_stop, &color_done, &color_at, &alpha_stop,
                          &alpha_done, &alpha_at)) {
        return nullptr;
    }
    report.color = {elg_stop(color_stop), color_done, color_at};
    report.alpha = {elg_stop(alpha_stop), alpha_done, alpha_at};
    PyObject* lines = PyList_New(0);
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        char text[160];
        const size_t length = elg_plane_fault_text(&info, &report, plane, text, sizeof text);
        if (lines == nullptr || length == 0) continue;
        PyObject* line = text_object(text, length, sizeof text);
        if (line == nullptr || PyList_Append(lines, line) != 0) Py_CLEAR(lines);
        Py_XDECREF(line);
    }
    return lines;
}

// bytes_needed(data) -> int: how many of an ELG file's first bytes can matter, judged from
// those in `data`; 0 while they do not hold the whole header (elg_file_read.hpp).
PyObject* py_bytes_needed(PyObject*, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*:bytes_needed", &data)) return nullptr;
    const std::uint64_t needed = elg_bytes_needed(data.buf, size_t(data.len));
    PyBuffer_Release(&data);
    return PyLong_FromUnsignedLongLong(needed);
}

// release_pixels(decode, encode) -> (decode, encode): sets the sizes from which single calls
// let other threads run, and gives the ones before; a negative value keeps one as it is. For
// the benches that measure them.
PyObject* py_release_pixels(PyObject*, PyObject* args) {
    long long decode = -1, encode = -1;
    if (!PyArg_ParseTuple(args, "LL:release_pixels", &decode, &encode)) return nullptr;
    PyObject* before = Py_BuildValue("(KK)", release_decode_pixels, release_encode_pixels);
    if (decode >= 0) release_decode_pixels = (unsigned long long)decode;
    if (encode >= 0) release_encode_pixels = (unsigned long long)encode;
    return before;
}

PyMethodDef methods[] = {
    {"read_info", py_read_info, METH_VARARGS, "read_info(data) -> (status, form, ...)"},
    {"read_chunks", py_read_chunks, METH_VARARGS,
     "read_chunks(data) -> (status, [(id, offset, length, body), ...], end, end_offset, length)"},
    {"decode", py_decode, METH_VARARGS, "decode(data, layout, bottom_up, max_pixels, out)"},
    {"encode", py_encode, METH_VARARGS, "encode(pixels, width, height, stride, layout, ...)"},
    {"status_text", py_status_text, METH_VARARGS, "status_text(status) -> str"},
    {"plausible", py_plausible, METH_VARARGS, "plausible(data) -> bool"},
    {"refusal_text", py_refusal_text, METH_VARARGS, "refusal_text(data) -> str"},
    {"file_kind", py_file_kind, METH_VARARGS, "file_kind(data) -> str or None"},
    {"chunk_list_text", py_chunk_list_text, METH_VARARGS, "chunk_list_text(data) -> str"},
    {"stop_words", py_stop_words, METH_VARARGS, "stop_words(stop) -> (text, name, is_fault)"},
    {"plane_end_text", py_plane_end_text, METH_VARARGS,
     "plane_end_text(stop, decoded, stop_offset, total) -> str"},
    {"plane_fault_texts", py_plane_fault_texts, METH_VARARGS,
     "plane_fault_texts(depth, width, height, colour, alpha) -> [str]"},
    {"bytes_needed", py_bytes_needed, METH_VARARGS, "bytes_needed(data) -> int"},
    {"write_png", py_write_png, METH_VARARGS, "write_png(pixels, width, height, alpha, level)"},
    {"bitmap_header", py_bitmap_header, METH_VARARGS, "bitmap_header(width, height) -> bytes"},
    {"pam_header", py_pam_header, METH_VARARGS, "pam_header(width, height, alpha) -> bytes"},
    {"release_pixels", py_release_pixels, METH_VARARGS,
     "release_pixels(decode, encode) -> (decode, encode)"},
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
    {"CHUNK", ELG_CHUNK},
    {"CHUNKS_END", ELG_CHUNKS_END},
    {"CHUNKS_CUT", ELG_CHUNKS_CUT},
    {"CHUNKS_BAD_LENGTH", ELG_CHUNKS_BAD_LENGTH},
    {"CHUNKS_NONE", ELG_CHUNKS_NONE},
    {"NOT_ELG", not_elg},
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
    if (PyModule_AddStringConstant(m, "LIBRARY_VERSION", elg_version()) != 0 ||
        add_record_types(m) != 0 || add_pixel_buffer_type(m) != 0 || add_batch_type(m) != 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
