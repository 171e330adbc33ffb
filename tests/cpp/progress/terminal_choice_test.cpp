/*
 * Checks the decisions whether to draw progress on a terminal and whether to use colours. Both
 * take a terminal flag and a struct of C strings in which nullptr stands for an unset variable, so
 * the tables can try combinations without touching the real environment. Values that are not
 * well-formed UTF-8 get rows of their own, because their effect differs by variable.
 */
#include "progress/terminal_choice.hpp"

#include <gtest/gtest.h>

namespace {

// The invalid rows cover separate ways to fail: a byte that never occurs, a sequence cut short, a
// wrong or stray continuation, and three-step patterns whose code point is not allowed.
TEST(TerminalChoice, RecognisesWellFormedUtf8) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"xterm-256color", true},
        {"\xc3\xa9", true},          // é
        {"\xe2\xa0\x9a", true},      // a braille character
        {"\xf0\x9f\x98\x80", true},  // beyond the basic plane
        {"\xff", false},
        {"\xc3", false},              // cut short
        {"\xc3(", false},             // not followed by a continuation byte
        {"\x80", false},              // continuation without a lead
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(progress::is_valid_utf8(c.text), c.valid) << c.text;
}

// An unreadable value works in opposite directions here: in NO_COLOR it counts as unset and
// drawing goes on, in TERM it prevents drawing, as an unset TERM does. An empty TERM is accepted,
// and "dumb" must match as a whole word.
TEST(TerminalChoice, DrawsOnlyOnATerminalWithoutNoColorAndWithAUsableTerm) {
    const struct {
        bool is_terminal;
        const char* no_color;
        const char* term;
        bool drawn;
    } cases[] = {
        {true, nullptr, "xterm", true},
        {false, nullptr, "xterm", false},
        {true, "1", "xterm", false},
        {true, "", "xterm", false},        // set but empty still counts
        {true, "\xff", "xterm", true},     // not UTF-8: as if unset
        {true, nullptr, nullptr, false},
        {true, nullptr, "dumb", false},
        {true, nullptr, "", true},
        {true, nullptr, "\xff", false},
        {true, nullptr, "dumber", true},
    };
    for (const auto& c : cases) {
        progress::terminal_environment environment;
        environment.no_color = c.no_color;
        environment.term = c.term;
        EXPECT_EQ(progress::terminal_qualifies(c.is_terminal, environment), c.drawn)
            << c.is_terminal << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
            << " TERM=" << (c.term ? c.term : "(unset)");
    }
}

// CLICOLOR_FORCE decides first: a valid value other than "0", even an empty one, gives colours
// without a terminal and despite NO_COLOR. Otherwise colours need a terminal, no NO_COLOR and a
// CLICOLOR other than "0".
TEST(TerminalChoice, ColoursFollowClicolorAndClicolorForce) {
    const struct {
        bool is_terminal;
        const char* no_color;
        const char* clicolor;
        const char* clicolor_force;
        bool colours;
    } cases[] = {
        {true, nullptr, nullptr, nullptr, true},
        {true, nullptr, "0", nullptr, false},
        {true, nullptr, "1", nullptr, true},
        {true, nullptr, "", nullptr, true},
        {true, nullptr, "\xff", nullptr, true},
        {true, nullptr, "0", "1", true},
        {true, nullptr, "0", "0", false},
        {true, nullptr, "0", "\xff", false},
        {false, nullptr, nullptr, nullptr, false},
        {false, nullptr, nullptr, "1", true},
        {false, nullptr, nullptr, "", true},
        {true, "1", nullptr, nullptr, false},
        {true, "1", nullptr, "yes", true},
    };
    for (const auto& c : cases) {
        progress::terminal_environment environment;
        environment.no_color = c.no_color;
        environment.term = "xterm";
        environment.clicolor = c.clicolor;
        environment.clicolor_force = c.clicolor_force;
        EXPECT_EQ(progress::colours_wanted(c.is_terminal, environment), c.colours)
            << c.is_terminal << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
            << " CLICOLOR=" << (c.clicolor ? c.clicolor : "(unset)")
            << " CLICOLOR_FORCE=" << (c.clicolor_force ? c.clicolor_force : "(unset)");
    }
}

}  // namespace
