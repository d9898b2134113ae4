// elg._elg.Batch: many files decoded or encoded on C++ threads that never take the GIL. The
// Python thread adds jobs and takes their results in the order it added them; it lets go of
// the GIL only while it waits for a result that is not ready yet.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Makes the type and the module's decode_batch and encode_batch; 0, or -1 with an exception.
int add_batch_type(PyObject* module);

extern PyMethodDef batch_functions[];  // decode_batch, encode_batch; ends with a null entry
