#include "failure/fatal_failure.hpp"

#include <cstdlib>
#include <mutex>

#include "failure/failure_report.hpp"

namespace failure {

void abort_on_nested_failure(std::string_view message, const std::source_location& location,
                             const void* raise_site) noexcept {
    // One hold of the lock for all three parts keeps another thread's report
    // from falling between them; the lock is never released, as the process ends.
    const std::lock_guard lock(report_lock());
    report_writer out;
    append_failure_report(out, message, location, trace_form::full_form, raise_site);
    append_failure_report(out, "a failure occurred during clean-up after an earlier failure",
                          std::source_location::current(), trace_form::none, nullptr);
    out.append("aborting the process because a failure was not allowed to unwind\n");
    out.flush();
    std::abort();
}

void abort_on_uncaught_failure(std::source_location guard_location) noexcept {
    abort_on_nested_failure("a failure went uncaught at the boundary between the Python interpreter and the module",
                            guard_location, __builtin_return_address(0));
}

}  // namespace failure
