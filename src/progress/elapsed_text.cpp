#include "progress/elapsed_text.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace progress {

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const std::int64_t counted = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const std::uint64_t whole_seconds = counted > 0 ? static_cast<std::uint64_t>(counted) : 0;
    const std::uint64_t days = whole_seconds / 86400;
    const unsigned hours = static_cast<unsigned>(whole_seconds / 3600 % 24);
    const unsigned minutes = static_cast<unsigned>(whole_seconds / 60 % 60);
    const unsigned seconds = static_cast<unsigned>(whole_seconds % 60);
    char text[48];
    if (days > 0) {
        std::snprintf(text, sizeof text, "%" PRIu64 "d %02u:%02u:%02u", days, hours, minutes, seconds);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    }
    return text;
}

}  // namespace progress
