#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace python_module {

// One strong reference to a Python object, dropped when the owner ends.
// Only touched by a thread that holds the interpreter lock.
class owned_ref {
public:
    owned_ref() noexcept = default;
    // Takes over a new reference (may be null).
    explicit owned_ref(PyObject* object) noexcept : object_(object) {}
    static owned_ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return owned_ref(object);
    }
    owned_ref(const owned_ref&) = delete;
    owned_ref& operator=(const owned_ref&) = delete;
    owned_ref(owned_ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    owned_ref& operator=(owned_ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~owned_ref() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference on to the caller.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }

private:
    PyObject* object_ = nullptr;
};

}  // namespace python_module
