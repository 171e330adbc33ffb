#pragma once

#include <source_location>

namespace lib {

// A failure tried to leave the boundary between the interpreter and the
// module: reports it at the guard's location and aborts the process.
[[noreturn]] void abort_on_uncaught_failure(std::source_location location) noexcept;

}  // namespace lib
