#pragma once

#include <string_view>

namespace progress {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// The environment values a terminal decision reads; nullptr means unset.
struct terminal_environment {
    const char* no_color = nullptr;
    const char* term = nullptr;
    const char* clicolor = nullptr;
    const char* clicolor_force = nullptr;

    // The values of the process's environment now.
    static terminal_environment of_process() noexcept;
};

// Whether a display may draw: standard error is a terminal, NO_COLOR is unset
// (set but empty counts as set, not UTF-8 counts as unset) and TERM is UTF-8
// text other than "dumb" (empty qualifies).
bool terminal_qualifies(bool is_terminal, const terminal_environment& environment) noexcept;

// Whether frames carry colours: on a qualifying terminal unless CLICOLOR is
// "0", and whenever CLICOLOR_FORCE is UTF-8 text other than "0". Values that
// are not UTF-8 count as unset.
bool colours_wanted(bool is_terminal, const terminal_environment& environment) noexcept;

// The colour decision of this process, taken from standard error and the
// environment on the first call and kept for the life of the process.
bool process_colours() noexcept;

}  // namespace progress
