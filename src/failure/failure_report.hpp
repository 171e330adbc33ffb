#pragma once

#include <source_location>
#include <string_view>

#include "failure/report_state.hpp"
#include "failure/report_writer.hpp"

namespace failure {

// Appends the report of one internal failure to `out`: a line break, the line
// naming the thread, its kernel thread id and the source location, the message
// on a line of its own, then by `form` the note line (off, first report of the
// process only), a stack trace (short or full) or nothing (none).
// `raise_site` is the return address into the code that raised the failure,
// where a short trace starts. The caller holds the report lock.
void append_failure_report(report_writer& out, std::string_view message, const std::source_location& location,
                           trace_form form, const void* raise_site) noexcept;

// Writes one whole report to standard error under the report lock.
void write_failure_report(std::string_view message, const std::source_location& location, trace_form form,
                          const void* raise_site) noexcept;

}  // namespace failure
