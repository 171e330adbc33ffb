/*
 * Turns Python call arguments into an accepted array, a double or an unsigned 64-bit number. On a
 * conversion error the interpreter's pending error is fetched, given a note with the parameter's
 * name and returned as a value. NumPy's C-API has to be loaded before the first array check,
 * because the PyArray calls go through its table.
 */
#include "python_module/argument_conversion.hpp"

#include <string>

#include "python_module/interned_string.hpp"
#include "python_module/numpy_api.hpp"
#include "python_module/type_name.hpp"

namespace python_module {
namespace {

constinit interned_string add_note_name("add_note");

// Takes the pending error and adds the note "while processing '{parameter}'"
// where the exception has add_note; a note that cannot be added is dropped,
// unless its failure is a NativeFailure, which is resumed.
python_error failed_conversion(std::string_view parameter) {
    std::optional<python_error> error = fetch_python_error();
    // Guarantees that error holds a value for the dereferences below.
    if (!error) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        error = fetch_python_error();
    }
    const std::string note = "while processing '" + std::string(parameter) + "'";
    PyObject* method = add_note_name.get();
    // Each step is skipped once the one before gave null, so the single check of added covers all
    // three.
    owned_ref text(method ? PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())) : nullptr);
    owned_ref added(text ? PyObject_CallMethodOneArg(error->value.get(), method, text.get()) : nullptr);
    if (!added) static_cast<void>(fetch_python_error());
    return std::move(*error);
}

template <class T>
conversion<T> failed(std::string_view parameter) {
    return conversion<T>{std::nullopt, failed_conversion(parameter)};
}

bool is_native_float64(PyArrayObject* array) {
    PyArray_Descr* wanted = PyArray_DescrFromType(NPY_DOUBLE);
    if (wanted == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyArray_Descr* given = PyArray_DESCR(array);
    // The pointer comparison settles the common case of NumPy's shared descriptor; a byte-swapped
    // float64 is not equivalent and fails both tests.
    const bool same = given == wanted || PyArray_EquivTypes(given, wanted);
    // PyArray_DescrFromType returned a new reference, while PyArray_DESCR only lent one.
    Py_DECREF(wanted);
    return same;
}

bool is_float64_table(PyObject* value) {
    if (!PyArray_Check(value)) return false;
    auto* array = reinterpret_cast<PyArrayObject*>(value);
    return PyArray_NDIM(array) == 2 && is_native_float64(array);
}

}  // namespace

conversion<accepted_array> convert_array(PyObject* value, std::string_view parameter) {
    require_numpy_api();
    if (!is_float64_table(value)) {
        set_not_an_instance_error(value, type_name_of(reinterpret_cast<PyObject*>(&PyArray_Type)));
        return failed<accepted_array>(parameter);
    }
    return conversion<accepted_array>{accepted_array::accept(reinterpret_cast<PyArrayObject*>(value)), std::nullopt};
}

conversion<double> convert_float(PyObject* value, std::string_view parameter) {
    if (PyFloat_CheckExact(value)) return conversion<double>{PyFloat_AS_DOUBLE(value), std::nullopt};
    const double converted = PyFloat_AsDouble(value);
    // -1.0 is also a legitimate result, so only a pending error makes it a failure.
    if (converted == -1.0 && PyErr_Occurred()) return failed<double>(parameter);
    return conversion<double>{converted, std::nullopt};
}

conversion<std::uint64_t> convert_unsigned(PyObject* value, std::string_view parameter) {
    owned_ref index;
    if (!PyLong_Check(value)) {
        // Refuses floats, even 3.0, as they have no integer index. The new int must stay owned by
        // index, because value merely borrows it until the end.
        index = owned_ref(PyNumber_Index(value));
        if (!index) return failed<std::uint64_t>(parameter);
        value = index.get();
    }
    const unsigned long long converted = PyLong_AsUnsignedLongLong(value);
    // 2**64 - 1 equals the error marker, so it passes only because no error is pending; -1 and
    // 2**64 leave an OverflowError.
    if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return failed<std::uint64_t>(parameter);
    return conversion<std::uint64_t>{static_cast<std::uint64_t>(converted), std::nullopt};
}

}  // namespace python_module
