#pragma once

#include <source_location>
#include <string_view>

namespace failure {

// A failure was raised while another failure unwinds through the same thread:
// it may not continue. Writes its report with a full stack trace, then the
// report of the last-resort failure (a failure during clean-up, without a
// trace) and the line that the process aborts, all under one hold of the report
// lock; then aborts (SIGABRT).
[[noreturn]] void abort_on_nested_failure(std::string_view message, const std::source_location& location,
                                          const void* raise_site) noexcept;

// For the boundary between the interpreter and the module: a failure is leaving
// the boundary (or was caught there too late to be converted). Raises the
// boundary's own failure, which says that a failure went uncaught at the
// boundary, at `guard_location`; it counts as a nested failure whether or not
// the caller is unwinding, so this ends as abort_on_nested_failure does.
// Call it from the boundary guard, e.g. from its destructor when it is still
// armed and a failure unwinds through it.
[[noreturn]] void abort_on_uncaught_failure(
    std::source_location guard_location = std::source_location::current()) noexcept;

}  // namespace failure
