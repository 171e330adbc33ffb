/*
 * Writes the report at the moment a failure is raised, so it appears even if the exception is
 * caught later.
 */
#include "common/internal_failure.hpp"

#include <utility>

#include "common/failure_report.hpp"

namespace common {

internal_failure::internal_failure(std::string message, std::source_location location) noexcept
    : message_(std::move(message)), location_(location) {}

void raise_internal_failure(std::string message, std::source_location location) {
    // Reported first, because the throw moves the message away.
    write_failure_report(message, location);
    throw internal_failure(std::move(message), location);
}

}  // namespace common
