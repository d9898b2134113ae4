/*
 * Defines the named record types and fills them from C values. Each table of field names becomes a
 * Python type in add_record_types, which keeps it in a shared array; make_record picks type and
 * field count by the Record value, builds a plain tuple and copies its items across. The types
 * must therefore exist before the first record is made.
 */
#include "records.hpp"

#include <cstdarg>
#include <iterator>

namespace {

// Items are matched to names by position alone, so reordering a table means reordering the format
// and arguments that fill it.
PyStructSequence_Field header_fields[] = {
    {"status", nullptr}, {"form", nullptr},           {"type_depth", nullptr},   {"depth", nullptr},
    {"width", nullptr},  {"height", nullptr},         {"aux1", nullptr},         {"aux2", nullptr},
    {"chunks", nullptr}, {"payload_offset", nullptr}, {"payload_size", nullptr}, {nullptr, nullptr},
};
PyStructSequence_Field chunk_list_fields[] = {
    {"status", nullptr},     {"chunks", nullptr},     {"end", nullptr},
    {"end_offset", nullptr}, {"end_length", nullptr}, {nullptr, nullptr},
};
PyStructSequence_Field decoding_fields[] = {
    {"status", nullptr},
    {"pixels", nullptr},
    {"depth", nullptr},
    {"width", nullptr},
    {"height", nullptr},
    {"color_stop", nullptr},
    {"color_decoded", nullptr},
    {"color_stop_offset", nullptr},
    {"alpha_stop", nullptr},
    {"alpha_decoded", nullptr},
    {"alpha_stop_offset", nullptr},
    {"refusal", nullptr},
    {"os_error", nullptr},
    {"kind", nullptr},
    {nullptr, nullptr},
};
PyStructSequence_Field encoding_fields[] = {{"status", nullptr},
                                            {"data", nullptr},
                                            {"os_error", nullptr},
                                            {"alpha_dropped", nullptr},
                                            {nullptr, nullptr}};
PyStructSequence_Field stop_words_fields[] = {
    {"text", nullptr}, {"name", nullptr}, {"is_fault", nullptr}, {nullptr, nullptr}};

struct RecordShape {
    const char* name;
    PyStructSequence_Field* fields;
    // Leaves out the null entry that ends the table; make_record checks each tuple against it.
    int count;
};

// In the order of Record.
const RecordShape shapes[] = {
    {"elg._elg.Header", header_fields, 11},       {"elg._elg.ChunkList", chunk_list_fields, 5},
    {"elg._elg.Decoding", decoding_fields, 14},   {"elg._elg.Encoding", encoding_fields, 4},
    {"elg._elg.StopWords", stop_words_fields, 3},
};

// Indexed by Record like shapes, and null until add_record_types fills it.
PyTypeObject* types[std::size(shapes)] = {};

}  // namespace

int add_record_types(PyObject* module) {
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        PyStructSequence_Desc description{shapes[i].name, nullptr, shapes[i].fields,
                                          shapes[i].count};
        types[i] = PyStructSequence_NewType(&description);
        if (types[i] == nullptr) return -1;
        // Skips the prefix's 9 characters (sizeof also counts the final null), so
        // "elg._elg.Header" is added as "Header".
        const char* name = shapes[i].name + sizeof "elg._elg." - 1;
        // PyModule_AddObject steals a reference only when it succeeds. This extra one is for the
        // module, so that types keeps its own; on failure it is given back below.
        Py_INCREF(reinterpret_cast<PyObject*>(types[i]));
        if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(types[i])) != 0) {
            Py_DECREF(reinterpret_cast<PyObject*>(types[i]));
            return -1;
        }
    }
    return 0;
}

PyObject* make_record(Record kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PyObject* items = Py_VaBuildValue(format, arguments);
    va_end(arguments);
    if (items == nullptr) return nullptr;
    const RecordShape& shape = shapes[int(kind)];
    PyObject* record = PyStructSequence_New(types[int(kind)]);
    // A format with too few items would leave fields unset, and one with too many would write past
    // the record's named fields.
    if (record != nullptr && PyTuple_Size(items) == shape.count) {
        for (int i = 0; i < shape.count; ++i) {
            PyObject* item = PyTuple_GetItem(items, i);
            // The tuple only lends the item, while the record takes over a reference; without this
            // one, releasing the tuple would leave the record with a dangling item.
            Py_INCREF(item);
            PyStructSequence_SetItem(record, i, item);  // steals the reference
        }
    } else if (record != nullptr) {
        // Also sets record to null, so the return below reports the failure.
        Py_CLEAR(record);
        PyErr_SetString(PyExc_SystemError, "a record built with the wrong number of items");
    }
    Py_DECREF(items);
    return record;
}
