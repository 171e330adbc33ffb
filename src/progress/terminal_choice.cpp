/*
 * Decides from four environment values, and from whether standard error is a terminal, if progress
 * frames may be drawn and coloured. The values pass one UTF-8 filter before a rule compares them.
 * The rules take the environment as an argument, while of_process and process_colours are what
 * read the process itself.
 */
#include "progress/terminal_choice.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace progress {
namespace {

// A set value that is valid UTF-8; anything else counts as unset.
std::optional<std::string_view> text_value(const char* raw) noexcept {
    if (raw == nullptr) return std::nullopt;
    const std::string_view text(raw);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    // At the top of each turn i stands on a lead byte, past text already found well-formed.
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t value;
        char32_t smallest;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        // Written as a subtraction because i is below size here, so it cannot wrap.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (!continuation(byte)) return false;
            value = value << 6 | (byte & 0x3F);
        }
        // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is refused as
        // overlong; ED A0 80 decodes to the surrogate 0xD800.
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Holds getenv's own pointers, not copies, so a later setenv can leave them stale.
terminal_environment terminal_environment::of_process() noexcept {
    return {std::getenv("NO_COLOR"), std::getenv("TERM"), std::getenv("CLICOLOR"), std::getenv("CLICOLOR_FORCE")};
}

bool terminal_qualifies(bool is_terminal, const terminal_environment& environment) noexcept {
    if (!is_terminal || text_value(environment.no_color)) return false;
    const std::optional<std::string_view> term = text_value(environment.term);
    return term && *term != "dumb";
}

bool colours_wanted(bool is_terminal, const terminal_environment& environment) noexcept {
    const std::optional<std::string_view> force = text_value(environment.clicolor_force);
    // Tested before the terminal and NO_COLOR, so it overrides both; an empty value forces colours
    // too.
    if (force && *force != "0") return true;
    const std::optional<std::string_view> clicolor = text_value(environment.clicolor);
    return terminal_qualifies(is_terminal, environment) && (!clicolor || *clicolor != "0");
}

bool process_colours() noexcept {
    // Thread-safe one-time initialisation: the first frame of the process decides.
    static const bool decided = colours_wanted(::isatty(2) == 1, terminal_environment::of_process());
    return decided;
}

}  // namespace progress
