// What the single calls and the batches share: Python's integers into the library's options,
// the checks made before any memory is taken, a decode's record.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "elg/elg.h"

// A status of the module's own, beside the library's: bytes from which elg_read_info reads a
// header but that elg_plausible does not take for an ELG file (they start like a BMP).
constexpr int not_elg = -2;

// A Python int checked into the 32-bit unsigned value that the library takes. A value out of
// range becomes one that the library refuses (UINT32_MAX is above every side, depth, level, form
// and aux field it accepts), so that nothing wraps round into a valid value.
std::uint32_t to_u32(Py_ssize_t value);

// The encoder's options from the package's integers (no `like`).
elg_encode_options encode_options(int layout, int bottom_up, Py_ssize_t depth, Py_ssize_t level,
                                  Py_ssize_t form, Py_ssize_t aux1, Py_ssize_t aux2);

// ELG_BUFFER_TOO_SMALL when `size` bytes cannot hold `height` rows of `width` 4-byte pixels
// `stride` bytes apart (the last row unpadded), as elg_encode would find; ELG_INVALID_ARGUMENT
// for a side above 65535; else ELG_OK. Checked first, so that a short buffer with large sides
// takes no memory.
int check_pixels(std::size_t size, std::uint32_t width, std::uint32_t height, std::size_t stride);

// The Decoding record of a decode: its status, `pixels` (a reference it steals: the buffer, or
// None), the header's sides, each plane's report, and for a refused file elgtool's words for it
// (`refusal`), errno for one not read, and elg_file_kind's for it.
PyObject* decoding_record(int status, PyObject* pixels, const elg_info& info,
                          const elg_report& report, const char* refusal, std::size_t refusal_size,
                          int os_error, const char* kind);
