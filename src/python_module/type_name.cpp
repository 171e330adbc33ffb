#include "python_module/type_name.hpp"

#include <optional>

#include "python_module/owned_ref.hpp"
#include "python_module/python_error.hpp"
#include "python_module/python_error_message.hpp"
#include "python_module/utf8_text.hpp"

namespace python_module {

std::string type_name_of(PyObject* type) {
    if (type != nullptr && PyType_Check(type)) {
        owned_ref name(PyObject_GetAttrString(type, "__qualname__"));
        if (!name) {
            static_cast<void>(fetch_python_error());  // dropped, unless a NativeFailure to resume
        } else if (PyUnicode_Check(name.get())) {
            if (std::optional<std::string> text = utf8_of(name.get())) return *text;
        }
    }
    return "<failed to extract type name>";
}

std::string not_an_instance_message(PyObject* object, std::string_view expected) {
    std::string message = object == Py_None
                              ? std::string("'None' is not an instance of '")
                              : "'" + type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(object))) +
                                    "' object is not an instance of '";
    message += expected;
    message += "'";
    return message;
}

void set_not_an_instance_error(PyObject* object, std::string_view expected) {
    set_python_error(PyExc_TypeError, not_an_instance_message(object, expected));
}

}  // namespace python_module
