/*
 * Writes a failure report for the given location and a closing line on standard error, then
 * aborts, which unwinds no stack and runs no destructors.
 */
#include "lib/uncaught_failure.hpp"

#include <cstdlib>

#include "common/failure_report.hpp"
#include "common/standard_error.hpp"

namespace lib {

void abort_on_uncaught_failure(std::source_location location) noexcept {
    common::write_failure_report(
        "a failure went uncaught at the boundary between the Python interpreter and the native module", location);
    common::write_standard_error("aborting the process: a failure was not allowed to unwind\n");
    std::abort();
}

}  // namespace lib
