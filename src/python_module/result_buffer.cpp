#include "python_module/result_buffer.hpp"

#include <cstddef>

#include "failure/internal_failure.hpp"
#include "python_module/interpreter_once_cell.hpp"
#include "python_module/numpy_headers.hpp"
#include "python_module/python_error.hpp"

namespace python_module {
namespace {

constexpr const char* result_buffer_name = "croprows._native.ResultBuffer";

// The storage of one result: address, length and capacity in float64 values.
struct result_buffer_object {
    PyObject_HEAD
    double* address;
    std::size_t length;
    std::size_t capacity;
};

void result_buffer_dealloc(PyObject* self) {
    auto* buffer = reinterpret_cast<result_buffer_object*>(self);
    tables::float_storage::free_block(buffer->address);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type own a reference to it
}

PyType_Slot result_buffer_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(result_buffer_dealloc)},
    {Py_tp_doc, const_cast<char*>("Owns the storage of an array returned by merge_points_removing_overlap.")},
    {0, nullptr},
};

PyType_Spec result_buffer_spec = {
    result_buffer_name,
    static_cast<int>(sizeof(result_buffer_object)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    result_buffer_slots,
};

PyTypeObject* create_result_buffer_type() {
    PyObject* type = PyType_FromSpec(&result_buffer_spec);
    if (type == nullptr) {
        PyErr_WriteUnraisable(nullptr);
        failure::raise_internal_failure(std::string("creating the type object of the class ") + result_buffer_name +
                                        " failed");
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

constinit interpreter_once_cell<PyTypeObject*> result_buffer_type_cell;

// Moves the storage into a new ResultBuffer; on failure the storage is freed.
owned_ref make_result_buffer(tables::float_storage storage) {
    PyTypeObject* type = result_buffer_type_cell.get(create_result_buffer_type);
    owned_ref object(type->tp_alloc(type, 0));
    if (!object) failure::raise_internal_failure("Failed to create slice container: " + describe_pending_python_error());
    auto* buffer = reinterpret_cast<result_buffer_object*>(object.get());
    buffer->length = storage.size();
    buffer->capacity = storage.size();
    buffer->address = storage.release();
    return object;
}

// The data address NumPy gets for a result without elements: non-null, so
// that NumPy allocates nothing of its own and owns no data; never read.
double empty_result_data;

[[noreturn]] void raise_array_not_created() {
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    failure::raise_internal_failure("PyObject pointer is null");
}

}  // namespace

owned_ref wrap_result(tables::float_matrix result) {
    const std::size_t records = result.records();
    const std::size_t columns = result.columns();
    const npy_intp strides[2] = {static_cast<npy_intp>(result.record_stride() * static_cast<std::ptrdiff_t>(sizeof(double))),
                                 static_cast<npy_intp>(result.column_stride() * static_cast<std::ptrdiff_t>(sizeof(double)))};
    npy_intp dimensions[2] = {static_cast<npy_intp>(records), static_cast<npy_intp>(columns)};
    const std::size_t origin = result.origin();
    owned_ref buffer = make_result_buffer(result.take_storage());
    double* address = reinterpret_cast<result_buffer_object*>(buffer.get())->address;
    void* data = address != nullptr ? static_cast<void*>(address + origin) : static_cast<void*>(&empty_result_data);

    PyArray_Descr* descriptor = PyArray_DescrFromType(NPY_DOUBLE);
    if (descriptor == nullptr) raise_array_not_created();
    // The call takes over the descriptor's reference, also when it fails.
    owned_ref array(PyArray_NewFromDescr(&PyArray_Type, descriptor, 2, dimensions, const_cast<npy_intp*>(strides), data,
                                         NPY_ARRAY_WRITEABLE, nullptr));
    if (!array) raise_array_not_created();
    // The array takes over the buffer's reference (on failure NumPy drops it).
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), buffer.release()) != 0)
        raise_array_not_created();
    return array;
}

}  // namespace python_module
