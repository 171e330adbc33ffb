#include "python_module/native_failure.hpp"

#include <string>

#include "python_module/interpreter_once_cell.hpp"
#include "python_module/owned_ref.hpp"
#include "python_module/python_error.hpp"

namespace python_module {
namespace {

constexpr const char* dotted_name = "croprows._native.NativeFailure";
constexpr const char* documentation =
    "Raised when the native code of croprows fails.\n\n"
    "Like SystemExit, it derives from BaseException and not from Exception, so\n"
    "that it usually propagates through the whole stack and ends the interpreter.";

constinit interpreter_once_cell<PyObject*> native_failure_cell;

PyObject* create_native_failure_type() {
    PyObject* type = PyErr_NewExceptionWithDoc(dotted_name, documentation, PyExc_BaseException, nullptr);
    if (type == nullptr) {
        std::optional<python_error> error = take_python_error();
        failure::raise_internal_failure("Failed to initialize new exception type.: " +
                                        (error ? describe_python_error(*error) : std::string("no Python error was set")));
    }
    return type;
}

}  // namespace

PyObject* native_failure_type() { return native_failure_cell.get(create_native_failure_type); }

PyObject* existing_native_failure_type() noexcept {
    PyObject* const* type = native_failure_cell.peek();
    return type == nullptr ? nullptr : *type;
}

void raise_native_failure(const failure::internal_failure& failure) {
    const std::string& message =
        failure.message().empty() ? std::string("the native code of croprows failed") : failure.message();
    PyObject* type = native_failure_type();
    owned_ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) failure::raise_internal_failure("could not make the message of a NativeFailure: " + describe_pending_python_error());
    owned_ref arguments(PyTuple_Pack(1, text.get()));
    if (!arguments) failure::raise_internal_failure("could not make the arguments of a NativeFailure: " + describe_pending_python_error());
    PyErr_SetObject(type, arguments.get());
    PyObject* pending_type = nullptr;
    PyObject* pending_value = nullptr;
    PyObject* pending_traceback = nullptr;
    PyErr_Fetch(&pending_type, &pending_value, &pending_traceback);
    PyErr_NormalizeException(&pending_type, &pending_value, &pending_traceback);
    PyErr_Restore(pending_type, pending_value, pending_traceback);
}

}  // namespace python_module
