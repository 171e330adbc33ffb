#pragma once

#include <cstdint>
#include <mutex>

namespace failure {

// How a report ends after its message. `none` is only for the last-resort
// failure of the fatal paths; the stack-trace setting is one of the other three.
enum class trace_form { none, off, short_form, full_form };

// The environment variable that switches stack traces on.
inline constexpr const char* stack_trace_switch = "CROPROWS_BACKTRACE";

// The line written after the first report of the process while traces are off.
inline constexpr const char* stack_trace_note = "note: run with `CROPROWS_BACKTRACE=1` to display a stack trace\n";

// Serialises whole reports, note and trace included, across the threads of the process.
std::mutex& report_lock() noexcept;

// The stack-trace setting: the switch read once, by the first report that needs
// it, and kept for the life of the process. Unset or "0" gives off, "full" gives
// full, any other value short.
trace_form configured_trace_form() noexcept;

// Changes as each report starts and as it ends on standard error. A progress
// display that finds another value than at its last frame knows that other
// text follows that frame, and starts its next frame below it, clearing nothing.
std::uint64_t report_output_count() noexcept;
void count_report_output() noexcept;

// True for exactly one caller in the process: the first report written with
// traces off, which adds the note line.
bool take_first_report_note() noexcept;

}  // namespace failure
