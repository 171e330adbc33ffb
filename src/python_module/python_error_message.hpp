#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace python_module {

// Sets an exception of `type` whose message is a str of all of `message`'s
// UTF-8 bytes, an embedded NUL included (a C string would end there), as
// Python's own messages read. When the str cannot be made, its error is set.
void set_python_error(PyObject* type, std::string_view message);

}  // namespace python_module
