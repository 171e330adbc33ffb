#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <source_location>

#include "failure/fatal_failure.hpp"
#include "failure/internal_failure.hpp"
#include "python_module/native_failure.hpp"

namespace python_module {

// Armed for the whole of a boundary. A failure that would leave the boundary
// while it is armed (one raised outside the body, e.g. while the conversion
// makes NativeFailure pending) ends the process at its location.
class boundary_guard {
public:
    explicit boundary_guard(std::source_location location) noexcept : location_(location) {}
    [[noreturn]] void fail() const noexcept { failure::abort_on_uncaught_failure(location_); }

private:
    std::source_location location_;
};

// One edge where the interpreter calls the module (the fast-call entry, the
// exec step). `body` returns its result, or `error_value` with a Python error
// pending, or fails with an internal failure, which becomes NativeFailure once
// the unwinding has released what the body held. No C++ exception crosses.
template <class Result, class Body>
Result run_at_boundary(Result error_value, Body&& body,
                       std::source_location location = std::source_location::current()) noexcept {
    const boundary_guard guard(location);
    // The interpreter calls a boundary only on a thread that is attached to it
    // and holds its lock, so there is nothing to take here. PyGILState_Ensure
    // must not be used: in a subinterpreter it switches to the thread's state
    // of the main interpreter and waits for the lock this thread already holds.
    try {
        try {
            return body();
        } catch (const failure::internal_failure& failure) {
            raise_native_failure(failure);
            return error_value;
        }
    } catch (...) {
        guard.fail();
    }
}

}  // namespace python_module
