#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "failure/internal_failure.hpp"

namespace python_module {

// The exception type NativeFailure (borrowed), created on first need and kept
// for the life of the process. Derives from BaseException only.
PyObject* native_failure_type();

// The type when it has been created (borrowed), else null. Before that no
// instance of it can exist, so a test for it needs no creation.
PyObject* existing_native_failure_type() noexcept;

// Makes NativeFailure with the failure's message the pending exception,
// normalised. Writes no report: the failure's was written when it was raised.
void raise_native_failure(const failure::internal_failure& failure);

}  // namespace python_module
