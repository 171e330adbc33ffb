/*
 * Puts the whole report into one string first, then hands it to a loop that writes to descriptor 2
 * until nothing is left.
 */
#include "common/failure_report.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace common {
namespace {

void write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(2, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // EBADF and every other error: the report is lost silently
        }
        // The kernel may take only part: with 60 of 100 bytes written, the next pass sends the
        // last 40.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write_failure_report(std::string_view message, const std::source_location& location) noexcept {
    // Building the text can throw when memory runs out; the report is then dropped, as nothing may
    // leave a noexcept function.
    try {
        std::string text = "\nthread '<unnamed>' (" + std::to_string(::syscall(SYS_gettid)) + ") failed at " +
                           location.file_name() + ":" + std::to_string(location.line()) + ":" +
                           std::to_string(location.column()) + ":\n";
        text += message;
        text += '\n';
        write_all(text);
    } catch (...) {
    }
}

}  // namespace common
