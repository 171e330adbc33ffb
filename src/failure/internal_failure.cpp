#include "failure/internal_failure.hpp"

#include <utility>

#include "failure/failure_report.hpp"
#include "failure/fatal_failure.hpp"

namespace failure {

internal_failure::internal_failure(std::string message, std::source_location location) noexcept
    : message_(std::move(message)), location_(location) {}

// Kept out of line: its return address marks the raise site, where a short
// stack trace starts.
[[gnu::noinline]] void raise_internal_failure(std::string message, std::source_location location) {
    const void* raise_site = __builtin_return_address(0);
    // Raised while another failure unwinds through this thread, e.g. in a
    // destructor that releases the holdings of that failure: throwing now would
    // end in std::terminate, so it ends the process with its own reports.
    if (std::uncaught_exceptions() > 0) abort_on_nested_failure(message, location, raise_site);
    write_failure_report(message, location, configured_trace_form(), raise_site);
    throw internal_failure(std::move(message), location);
}

}  // namespace failure
