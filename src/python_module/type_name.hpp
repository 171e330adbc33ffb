#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

namespace python_module {

// The type's __qualname__, read as an attribute and required to be a str;
// "<failed to extract type name>" when it cannot be had. Leaves no error set;
// a NativeFailure raised by the read is resumed as an internal failure.
std::string type_name_of(PyObject* type);

// "'{type}' object is not an instance of '{expected}'", or for None
// "'None' is not an instance of '{expected}'".
std::string not_an_instance_message(PyObject* object, std::string_view expected);

// Sets TypeError with not_an_instance_message.
void set_not_an_instance_error(PyObject* object, std::string_view expected);

}  // namespace python_module
