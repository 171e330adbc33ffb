#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace failure {

// A failure inside the native code. It carries the message that reaches Python
// as NativeFailure and the source location where it was raised, which only the
// failure report shows.
class internal_failure final : public std::exception {
public:
    internal_failure(std::string message, std::source_location location) noexcept;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const std::source_location& location() const noexcept { return location_; }

private:
    std::string message_;
    std::source_location location_;
};

// The one way to raise an internal failure: writes the failure report to
// standard error on the failing thread (trace by the stack-trace setting, see
// report_state.hpp), then throws. A failure raised while another one unwinds
// through the thread (std::uncaught_exceptions() > 0) is a nested failure: it
// does not throw but aborts the process after its reports (fatal_failure.hpp).
[[noreturn]] void raise_internal_failure(
    std::string message, std::source_location location = std::source_location::current());

}  // namespace failure
