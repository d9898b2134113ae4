// The image files that elgtool decodes into, for the package: the same bytes as `elgtool decode`
// (PNG at the same level, BMP as rastify writes it, PAM), without Pillow.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// write_png(pixels, width, height, alpha, level) -> bytes: `pixels` a buffer of height rows of
// width * 4 bytes, RGBA, top row first; `alpha` false writes RGB (the alpha bytes unread).
PyObject* py_write_png(PyObject* self, PyObject* args);

// bitmap_header(width, height) -> bytes: the 54 bytes of headers before the pixels of a 32-bit
// BMP file as rastify writes it (rows bottom to top, BGRA).
PyObject* py_bitmap_header(PyObject* self, PyObject* args);

// pam_header(width, height, alpha) -> bytes: the header of a PAM file of RGB_ALPHA (or RGB)
// samples, top row first.
PyObject* py_pam_header(PyObject* self, PyObject* args);
