#pragma once

#include <cstddef>

namespace failure {

// Native memory is exhausted: writes "memory allocation of {} bytes failed"
// to standard error, then, under the report lock, by the stack-trace setting
// the note line (always, when traces are off) or a short or full trace, and
// aborts (SIGABRT). A second out-of-memory report in the process (another
// thread at the same time, or a failure inside the first report) writes the
// line and "skipping backtrace printing to avoid potential recursion" without
// the lock and aborts. Allocates nothing through operator new; the trace's
// demangler takes a few bytes from malloc and shows a name mangled when even
// that fails (stack_trace.hpp).
[[noreturn]] void report_out_of_memory(std::size_t bytes) noexcept;

}  // namespace failure
