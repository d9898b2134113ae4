// elg._elg.PixelBuffer: memory taken with std::malloc outside the GIL (by a batch's worker
// threads) and handed to Python as it is, no copy, through the buffer protocol.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

// Makes the type; 0, or -1 with an exception set.
int add_pixel_buffer_type(PyObject* module);

// A new PixelBuffer that owns `data` (std::malloc'd, `size` bytes) and frees it when it dies;
// on failure (an exception set) `data` is freed at once.
PyObject* pixel_buffer_new(void* data, std::size_t size);
