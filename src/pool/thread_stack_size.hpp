#pragma once

#include <cstddef>

namespace pool {

inline constexpr std::size_t default_thread_stack_size = 2 * 1024 * 1024;

// Environment override of the worker threads' stack size, in bytes.
inline constexpr const char* thread_stack_size_override = "CROPROWS_THREAD_STACK_SIZE";

// The stack size that an override value asks for: its number when it is
// decimal digits with an optional leading "+", else (unset included) the default.
std::size_t requested_thread_stack_size(const char* override_value) noexcept;

// The stack size of worker threads: the override, read once per process, on
// the first call.
std::size_t worker_thread_stack_size() noexcept;

// The system's minimum thread stack; no worker stack is smaller.
std::size_t minimum_thread_stack_size() noexcept;

}  // namespace pool
