#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python_module/interpreter_once_cell.hpp"

namespace python_module {

// An interned str made on its first use and kept for the life of the process,
// shared by every caller. Declare instances `constinit` at namespace scope.
class interned_string {
public:
    explicit constexpr interned_string(const char* text) noexcept : text_(text) {}

    // Borrowed; null with the interpreter's error set when it cannot be made
    // (the next use tries again).
    PyObject* get() {
        try {
            return cell_.get([this] {
                PyObject* made = PyUnicode_InternFromString(text_);
                if (made == nullptr) throw not_made{};
                return made;
            });
        } catch (const not_made&) {
            return nullptr;
        }
    }

private:
    struct not_made {};

    const char* text_;
    interpreter_once_cell<PyObject*> cell_;
};

}  // namespace python_module
