/*
 * Wraps a malloc'd block in a Python object that lends its bytes through the buffer protocol and
 * frees them on deallocation. add_pixel_buffer_type must succeed first, since pixel_buffer_new
 * allocates from the type pointer it stores. From then on the object owns the block.
 */
#include "pixel_buffer.hpp"

#include <cstdlib>

namespace {

struct PixelBuffer {
    PyObject_HEAD void* data;
    Py_ssize_t size;
};

PyTypeObject* pixel_buffer_type = nullptr;

void pixel_buffer_dealloc(PyObject* self) {
    // Read while the object still exists: the type is needed again after self is freed.
    PyTypeObject* type = Py_TYPE(self);
    std::free(reinterpret_cast<PixelBuffer*>(self)->data);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);  // a heap type: each instance holds a reference to it
}

// The 0 makes the view writable. A filled view holds a reference to self, so the block outlives
// it.
int pixel_buffer_get(PyObject* self, Py_buffer* view, int flags) {
    auto& buffer = *reinterpret_cast<PixelBuffer*>(self);
    return PyBuffer_FillInfo(view, self, buffer.data, buffer.size, 0, flags);
}

// Stands in for the tp_new inherited from object, so that calling the type raises TypeError;
// pixel_buffer_new goes through tp_alloc and never comes here.
PyObject* pixel_buffer_new_from_python(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "PixelBuffer objects come from elg.decode_many");
    return nullptr;
}

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(pixel_buffer_dealloc)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(pixel_buffer_get)},
    {Py_tp_new, reinterpret_cast<void*>(pixel_buffer_new_from_python)},
    {Py_tp_doc, const_cast<char*>("Decoded pixels, lent through the buffer protocol.")},
    {0, nullptr},
};

PyType_Spec pixel_buffer_type_shape = {"elg._elg.PixelBuffer", sizeof(PixelBuffer), 0,
                                       Py_TPFLAGS_DEFAULT, slots};

}  // namespace

int add_pixel_buffer_type(PyObject* module) {
    pixel_buffer_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&pixel_buffer_type_shape));
    if (pixel_buffer_type == nullptr) return -1;
    Py_INCREF(reinterpret_cast<PyObject*>(
        pixel_buffer_type));  // one reference for the module, one kept here
    // PyModule_AddObject takes over a reference only on success, so on failure it is dropped here.
    if (PyModule_AddObject(module, "PixelBuffer", reinterpret_cast<PyObject*>(pixel_buffer_type)) !=
        0) {
        Py_DECREF(reinterpret_cast<PyObject*>(pixel_buffer_type));
        return -1;
    }
    return 0;
}

PyObject* pixel_buffer_new(void* data, std::size_t size) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(pixel_buffer_type, Py_tp_alloc));
    auto* buffer = reinterpret_cast<PixelBuffer*>(alloc(pixel_buffer_type, 0));
    if (buffer == nullptr) {
        std::free(data);
        return nullptr;
    }
    buffer->data = data;
    buffer->size = Py_ssize_t(size);
    return reinterpret_cast<PyObject*>(buffer);
}
