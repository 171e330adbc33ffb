#include "failure/failure_report.hpp"

#include <unistd.h>

#include "failure/stack_trace.hpp"

namespace failure {

void append_failure_report(report_writer& out, std::string_view message, const std::source_location& location,
                           trace_form form, const void* raise_site) noexcept {
    // The thread name is always "<unnamed>": the module names none of its
    // threads, and the interpreter's thread names are not known here.
    out.append("\nthread '<unnamed>' (");
    out.append_decimal(static_cast<std::uint64_t>(::gettid()));
    out.append(") failed at ");
    out.append(location.file_name());
    out.append(":");
    out.append_decimal(location.line());
    out.append(":");
    out.append_decimal(location.column());
    out.append(":\n");
    out.append(message);
    out.append("\n");
    switch (form) {
        case trace_form::none:
            break;
        case trace_form::off:
            if (take_first_report_note()) out.append(stack_trace_note);
            break;
        case trace_form::short_form:
        case trace_form::full_form:
            append_stack_trace(out, form, raise_site);
            break;
    }
}

void write_failure_report(std::string_view message, const std::source_location& location, trace_form form,
                          const void* raise_site) noexcept {
    const std::lock_guard lock(report_lock());
    // Counted before the first byte and after the last, so that a frame drawn
    // meanwhile or after it does not clear rows above it.
    count_report_output();
    report_writer out;
    append_failure_report(out, message, location, form, raise_site);
    out.flush();
    count_report_output();
}

}  // namespace failure
