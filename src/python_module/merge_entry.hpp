#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace python_module {

// The fast-call entry of merge_points_removing_overlap: parses and converts
// the five arguments in order and runs the function body. A new reference, or
// null with the Python error set (an argument error, or NativeFailure).
PyObject* merge_points_removing_overlap_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) noexcept;

}  // namespace python_module
