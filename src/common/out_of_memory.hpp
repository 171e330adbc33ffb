#pragma once

#include <cstddef>

namespace common {

// Native memory is exhausted: writes "memory allocation of {} bytes failed"
// to standard error, then a trace by the stack-trace setting, and aborts.
[[noreturn]] void report_out_of_memory(std::size_t bytes) noexcept;

}  // namespace common
