#include "python_module/python_error_message.hpp"

#include "python_module/owned_ref.hpp"

namespace python_module {

void set_python_error(PyObject* type, std::string_view message) {
    owned_ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(type, text.get());
}

}  // namespace python_module
