#include "image_files.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/bmp_headers.hpp"
#include "imageio/pam_header.hpp"
#include "imageio/png_deflate.hpp"
#include "imageio/png_writer.hpp"

namespace {

// From this many pixels the GIL is let go while the writer works, as the decoder does: its
// deflate costs more a pixel than decoding, so a fraction of the decoder's threshold.
constexpr std::uint64_t release_pixels = 16384;

struct FreeDeflater {
    void operator()(PngDeflater* d) const { png_deflater_free(d); }
};

// What a thread keeps from image to image: the writer's buffers and a compressor at the last
// level asked. Taken anew for each image, they cost half the writing time again in processes
// that give freed memory back to the system at once (Dask's workers set MALLOC_TRIM_THRESHOLD_
// so), every image paying for fresh pages.
struct PngKept {
    PngScratch scratch;
    std::unique_ptr<PngDeflater, FreeDeflater> deflater;
    int level = 0;
};

// An image of more pixels than this leaves no buffers behind, so a thread holds little between
// files.
constexpr std::uint64_t kept_pixels = std::uint64_t{4} << 20;

PngKept& kept_for_this_thread() {
    // The package is built for Linux, where a thread's objects are destroyed as it ends.
    thread_local PngKept kept;
    return kept;
}

}  // namespace

PyObject* py_write_png(PyObject*, PyObject* args) {
    Py_buffer pixels;
    unsigned int width = 0, height = 0;
    int alpha = 0, level = 0;
    if (!PyArg_ParseTuple(args, "y*IIpi:write_png", &pixels, &width, &height, &alpha, &level))
        return nullptr;
    const std::uint64_t count = std::uint64_t{width} * height;
    PyObject* result = nullptr;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        PyErr_Format(PyExc_ValueError, "PNG cannot hold an image of %u x %u pixels", width, height);
    } else if (std::uint64_t(pixels.len) < count * 4) {
        PyErr_Format(PyExc_ValueError, "%u x %u pixels need %llu bytes, not %zd", width, height,
                     (unsigned long long)(count * 4), pixels.len);
    } else if (level < 1 || level > 12) {
        PyErr_Format(PyExc_ValueError, "level must be from 1 to 12, not %d", level);
    } else {
        bool written = false;
        std::vector<std::uint8_t> out;
        PyThreadState* released = count >= release_pixels ? PyEval_SaveThread() : nullptr;
        {
            // The writer takes its memory within its own try: it gives false when it runs out.
            PngKept& kept = kept_for_this_thread();
            if (!kept.deflater || kept.level != level) {
                kept.deflater.reset(png_deflater_new(level));
                kept.level = level;
            }
            written = kept.deflater &&
                      write_png({static_cast<const std::uint8_t*>(pixels.buf), count * 4}, width,
                                height, alpha != 0, png_filter_for_level(level),
                                kept.deflater.get(), kept.scratch, out);
            if (count > kept_pixels) kept.scratch = {};
        }
        if (released != nullptr) PyEval_RestoreThread(released);
        result = written ? PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                                     Py_ssize_t(out.size()))
                         : PyErr_NoMemory();
    }
    PyBuffer_Release(&pixels);
    return result;
}

PyObject* py_bitmap_header(PyObject*, PyObject* args) {
    unsigned int width = 0, height = 0;
    if (!PyArg_ParseTuple(args, "II:bitmap_header", &width, &height)) return nullptr;
    constexpr std::uint64_t largest_file = 0xFFFFFFFF;  // its size field has 32 bits
    const std::uint64_t length = std::uint64_t{width} * height * 4;
    if (width > 65535 || height > 65535 || length + bitmap_header_size > largest_file) {
        PyErr_Format(PyExc_ValueError, "image too large for BMP (%ux%u)", width, height);
        return nullptr;
    }
    const BitmapHeaders headers = bitmap_headers(length, width, height, 4);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(headers.data()),
                                     Py_ssize_t(headers.size()));
}

PyObject* py_pam_header(PyObject*, PyObject* args) {
    unsigned int width = 0, height = 0;
    int alpha = 0;
    if (!PyArg_ParseTuple(args, "IIp:pam_header", &width, &height, &alpha)) return nullptr;
    const std::string header = pam_header(width, height, alpha != 0);
    return PyBytes_FromStringAndSize(header.data(), Py_ssize_t(header.size()));
}
