#include "python_module/python_error.hpp"

#include <mutex>
#include <source_location>
#include <string_view>

#include "failure/internal_failure.hpp"
#include "failure/report_state.hpp"
#include "failure/report_writer.hpp"
#include "python_module/native_failure.hpp"
#include "python_module/type_name.hpp"
#include "python_module/utf8_text.hpp"

namespace python_module {
namespace {

std::string traceback_text(PyObject* traceback) {
    if (traceback == nullptr) return "no traceback";
    owned_ref module(PyImport_ImportModule("traceback"));
    owned_ref lines(module ? PyObject_CallMethod(module.get(), "format_tb", "O", traceback) : nullptr);
    owned_ref empty(lines ? PyUnicode_FromString("") : nullptr);
    owned_ref joined(empty ? PyUnicode_Join(empty.get(), lines.get()) : nullptr);
    std::optional<std::string> text = joined ? utf8_of(joined.get()) : std::nullopt;
    if (!text) {
        PyErr_Clear();
        return "a traceback that cannot be formatted";
    }
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return "traceback (most recent call last):\n" + *text;
}

// A NativeFailure that came back through Python code goes on as the internal
// failure it was; its report was written when it was first raised.
[[noreturn]] void resume_native_failure(python_error error, std::source_location location) {
    std::string message = str_of(error.value.get())
                              .value_or("a NativeFailure came back from Python code without a readable message");
    {
        // Under the report lock, so the banner never lands inside a worker's report.
        const std::lock_guard<std::mutex> lock(failure::report_lock());
        failure::report_writer writer;
        writer.append("\nA NativeFailure fetched from Python is resumed as an internal failure.\n");
        writer.append("Python stack trace below:\n");
    }
    std::move(error).restore();
    PyErr_PrintEx(0);
    // Thrown as it is: the failure was reported when it was first raised.
    throw failure::internal_failure(std::move(message), location);
}

}  // namespace

void python_error::restore() && noexcept { PyErr_Restore(type.release(), value.release(), traceback.release()); }

std::optional<python_error> take_python_error() noexcept {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return std::nullopt;
    PyErr_NormalizeException(&type, &value, &traceback);
    return python_error{owned_ref(type), owned_ref(value), owned_ref(traceback)};
}

std::optional<python_error> fetch_python_error() {
    std::optional<python_error> error = take_python_error();
    if (!error) return std::nullopt;
    // Only a type that exists has instances, so the test creates nothing: a
    // failed creation of the type describes its error through here (reading
    // a type name) and must not wait for its own once-only cell.
    PyObject* native_failure = existing_native_failure_type();
    if (native_failure != nullptr && error->type.get() == native_failure) {
        resume_native_failure(std::move(*error), std::source_location::current());
    }
    return error;
}

std::string describe_python_error(const python_error& error) {
    std::string text = type_name_of(error.type.get());
    if (std::optional<std::string> value = str_of(error.value.get()); value && !value->empty()) text += ": " + *value;
    text += "\n";
    text += traceback_text(error.traceback.get());
    return text;
}

std::string describe_pending_python_error() {
    std::optional<python_error> error = fetch_python_error();
    if (!error) return "no Python error was set";
    return describe_python_error(*error);
}

}  // namespace python_module
