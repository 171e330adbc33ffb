#pragma once

#include <string>
#include <string_view>

namespace progress {

// The terminal's basic colours, numbered as in their select-graphic-rendition codes.
enum class terminal_colour { green = 2, blue = 4, cyan = 6 };

inline constexpr std::string_view colour_reset = "\x1b[0m";

// "\x1b[3{n}m": the foreground colour start of `colour`.
inline std::string colour_start(terminal_colour colour) {
    return "\x1b[" + std::to_string(30 + static_cast<int>(colour)) + "m";
}

}  // namespace progress
