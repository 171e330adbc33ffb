#pragma once

#include <optional>
#include <string>

#include "python_module/owned_ref.hpp"

namespace python_module {

// A Python exception taken out of the interpreter, normalised.
struct python_error {
    owned_ref type;
    owned_ref value;
    owned_ref traceback;

    // Makes it the interpreter's pending exception again.
    void restore() && noexcept;
};

// Takes the pending Python exception, normalised, or nothing when none is
// pending. A pending NativeFailure (exactly that type) is not returned: it is
// resumed as an internal failure with its message, after a banner and the
// interpreter's own print of the exception on standard error.
std::optional<python_error> fetch_python_error();

// Takes the pending Python exception, normalised, without the NativeFailure
// check: for the creation of that type itself.
std::optional<python_error> take_python_error() noexcept;

// "Type: value" followed by the traceback, or a note that there is none.
std::string describe_python_error(const python_error& error);

// Takes the pending exception and describes it; tells so when none is pending.
std::string describe_pending_python_error();

}  // namespace python_module
