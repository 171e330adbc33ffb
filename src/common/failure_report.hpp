#pragma once

#include <source_location>
#include <string_view>

namespace common {

// Writes the report of one internal failure straight to file descriptor 2:
// a line break, the thread line with the source location, the message.
// Never fails.
void write_failure_report(std::string_view message, const std::source_location& location) noexcept;

}  // namespace common
