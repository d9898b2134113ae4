// The extension's results as named records: struct sequences, tuples whose items have names,
// so that the package reads `result.width` where it read `result[4]`.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

enum class Record {
    header,      // read_info: status, form, type_depth, depth, width, height, aux1, aux2, chunks,
                 // payload_offset, payload_size
    chunk_list,  // read_chunks: status, chunks, end, end_offset, end_length
    decoding,    // decode, a decode batch's next: status, pixels, depth, width, height,
                 // color_stop, color_decoded, color_stop_offset, alpha_stop, alpha_decoded,
                 // alpha_stop_offset, refusal, os_error, kind (one record, not one for each
                 // plane: sprites come by the thousand)
    encoding,    // encode, an encode batch's next: status, data, os_error, alpha_dropped
    stop_words,  // text, name, is_fault
};

// Makes the record types and adds them to the module; 0, or -1 with an exception set.
int add_record_types(PyObject* module);

// A new record of `kind` whose items Py_BuildValue makes from `format` (a tuple of as many items
// as the record has fields); null with an exception set on failure.
PyObject* make_record(Record kind, const char* format, ...);
