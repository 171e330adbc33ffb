// The text of the progress display, one field at a time: exact strings, escape codes included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "progress/elapsed_text.hpp"
#include "progress/frame_text.hpp"
#include "progress/progress_bar.hpp"
#include "progress/screen_update.hpp"
#include "progress/spinner_frames.hpp"
#include "progress/time_left.hpp"

namespace {

using namespace std::chrono_literals;

// A cell such as "█" takes three bytes in UTF-8, so std::string(count, character) cannot build a
// run of them. A count of 0 gives an empty string.
std::string repeat(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

// Fractions of a second are cut off, not rounded: 59999ms still reads 00:00:59. The day count
// appears from 86400 s on, so 90061 s = 86400 + 3600 + 60 + 1 reads "1d 01:01:01". A negative time
// reads as zero.
TEST(ElapsedText, ShowsHoursMinutesSecondsAndDaysFromOneDayOn) {
    const struct {
        std::chrono::nanoseconds elapsed;
        const char* text;
    } cases[] = {
        {0s, "00:00:00"},
        {3s, "00:00:03"},
        {59999ms, "00:00:59"},
        {3723s, "01:02:03"},
        {86399s, "23:59:59"},
        {86400s, "1d 00:00:00"},
        {90061s, "1d 01:01:01"},
        {10 * 86400s + 86399s, "10d 23:59:59"},
        {-5s, "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress::elapsed_text(c.elapsed), c.text) << c.elapsed.count();
}

// The unit changes half a smaller unit before one and a half of the larger: 90 s - 0.5 s = 89.5 s
// is already shown in minutes. 89.5 / 60 is about 1.49 and would round to 1, yet the text is "2m",
// so a larger unit starts at a count of two; 5399 s gives "2h" in the same way. Halves round up:
// 150 s is 2.5 minutes and gives "3m". A year is 365 days.
TEST(TimeLeftText, PicksTheUnitAndRoundsToTheNearest) {
    const struct {
        progress::time_left left;
        const char* text;
    } cases[] = {
        {{0, 0}, "0s"},
        {{0, 499999999}, "0s"},
        {{0, 500000000}, "1s"},
        {{6, 200000000}, "6s"},
        {{89, 0}, "89s"},
        {{89, 500000000}, "2m"},
        {{90, 0}, "2m"},
        {{150, 0}, "3m"},
        {{3599, 0}, "60m"},
        {{3600, 0}, "60m"},
        {{5399, 0}, "2h"},
        {{5400, 0}, "2h"},
        {{86400, 0}, "24h"},
        {{129600, 0}, "2d"},
        {{907200, 0}, "2w"},
        {{47304000, 0}, "2y"},
        {{315360000, 0}, "10y"},
        // A nanosecond short of a threshold or of a half stays below it.
        {{47001599, 999999999}, "78w"},
        {{78839999, 999999999}, "2y"},
        {{UINT64_MAX, 999999999}, "584942417355y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress::time_left_text(c.left), c.text) << c.left.seconds << "s " << c.left.nanoseconds << "ns";
    }
}

// A rate that is zero, negative, infinite or not a number gives zero time left instead of an
// error. A quotient too large for 64-bit seconds stops at the largest value, since converting such
// a double to an integer would be undefined.
TEST(TimeLeftAtRate, DividesTheRemainingItemsByTheRateAndTruncatesToNanoseconds) {
    const struct {
        std::uint64_t remaining;
        double rate;
        progress::time_left left;
    } cases[] = {
        {2, 1.0, {2, 0}},
        {0, 5.0, {0, 0}},
        {1, 4.0, {0, 250000000}},
        {1, 3.0, {0, 333333333}},
        {7, 2.0, {3, 500000000}},
        {5, 0.0, {0, 0}},
        {5, -1.0, {0, 0}},
        {5, std::numeric_limits<double>::quiet_NaN(), {0, 0}},
        {5, std::numeric_limits<double>::infinity(), {0, 0}},
        {UINT64_MAX, 1e-300, {UINT64_MAX, 999999999}},
    };
    for (const auto& c : cases) {
        const progress::time_left left = progress::time_left_at_rate(c.remaining, c.rate);
        EXPECT_EQ(left, c.left) << c.remaining << " at " << c.rate << ": " << left.seconds << "s " << left.nanoseconds;
    }
}

// The filled count is the fraction of 40 cut to a whole number, and a bar that is started but not
// full gives one more cell to the head: 1 of 3 is 13.33, so 13 filled, 1 head, 26 rest. The three
// counts add up to 40. A length of 0 or a position past the length gives a full bar.
TEST(ProgressBar, DividesTheFortyCellsInSinglePrecision) {
    const struct {
        std::uint64_t position, length;
        progress::bar_cells cells;
    } cases[] = {
        {0, 3, {0, 0, 40}},
        {1, 3, {13, 1, 26}},
        {2, 3, {26, 1, 13}},
        {1, 100, {0, 1, 39}},
        {33, 100, {13, 1, 26}},
        {99, 100, {39, 1, 0}},
        {3, 3, {40, 0, 0}},
        {0, 0, {40, 0, 0}},
        {7, 0, {40, 0, 0}},
        {5, 3, {40, 0, 0}},
        // Both counts round to 2^24 in single precision: the bar is full one item early.
        {16777216, 16777217, {40, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress::bar_cells_for(c.position, c.length), c.cells) << c.position << " of " << c.length;
    }
}

// The head shares the colour of the filled cells; the second colour starts after it. With colours
// on, both colour codes and the two resets are written even when a part has no cells, so the full
// bar still holds "\x1b[34m".
TEST(ProgressBar, WritesFilledHeadAndRestCellsWithTheirColours) {
    const struct {
        progress::bar_cells cells;
        bool colours;
        std::string text;
    } cases[] = {
        {{13, 1, 26}, false, repeat("█", 13) + "░" + repeat("░", 26)},
        {{13, 1, 26}, true, "\x1b[36m" + repeat("█", 13) + "░\x1b[34m" + repeat("░", 26) + "\x1b[0m\x1b[0m"},
        {{40, 0, 0}, true, "\x1b[36m" + repeat("█", 40) + "\x1b[34m\x1b[0m\x1b[0m"},
        {{0, 0, 40}, true, "\x1b[36m\x1b[34m" + repeat("░", 40) + "\x1b[0m\x1b[0m"},
        {{0, 0, 40}, false, repeat("░", 40)},
    };
    for (const auto& c : cases) EXPECT_EQ(progress::bar_text(c.cells, c.colours), c.text);
}

// Neighbouring frames can be the same character, so the joined string is compared as a whole,
// which also fixes the order. Later ticks wrap round: 33 - 29 = 4 picks the fifth character, "⠚".
TEST(SpinnerFrames, AreTheTwentyNineCharactersInTurn) {
    std::string all;
    for (std::uint64_t tick = 0; tick < progress::spinner_frame_count; ++tick) {
        const std::string_view frame = progress::spinner_frame(tick);
        EXPECT_EQ(progress::cell_width(frame), 1u) << tick;
        EXPECT_EQ(frame.size(), 3u) << tick;  // one braille character in UTF-8
        all += frame;
    }
    EXPECT_EQ(all, "⠁⠁⠉⠙⠚⠒⠂⠂⠒⠲⠴⠤⠄⠄⠤⠠⠠⠤⠦⠖⠒⠐⠐⠒⠓⠋⠉⠈⠈");
    EXPECT_EQ(progress::spinner_frame(29), "⠁");
    EXPECT_EQ(progress::spinner_frame(33), "⠚");
    EXPECT_EQ(progress::spinner_frame(UINT64_MAX), progress::spinner_frame(UINT64_MAX % 29));
}

// Tick 33 draws "⠚", and 33 of 100 items fill 13 cells plus the head. The 6.2 s left are rounded
// to "6s".
const progress::frame_values in_progress{33, false, 3s, 33, 100, {6, 200000000}};
// The true flag blanks the spinner whatever the tick says, here 7.
const progress::frame_values finished{7, true, 3s, 100, 100, {}};

// A finished frame keeps a space in the spinner's place, so the fields after it do not shift. With
// 0 of 0 items the bar is full.
TEST(FrameText, PlainFrames) {
    EXPECT_EQ(progress::frame_text(in_progress, false),
              "⠚ [00:00:03] [█████████████░░░░░░░░░░░░░░░░░░░░░░░░░░░] 33/100 (6s)");
    EXPECT_EQ(progress::frame_text(finished, false),
              "  [00:00:03] [████████████████████████████████████████] 100/100 (0s)");
    EXPECT_EQ(progress::frame_text({0, true, 0s, 0, 0, {}}, false),
              "  [00:00:00] [████████████████████████████████████████] 0/0 (0s)");
}

// The spinner's colour codes stay around the blank of a finished frame too.
TEST(FrameText, ColouredFrames) {
    EXPECT_EQ(progress::frame_text(in_progress, true),
              "\x1b[32m⠚\x1b[0m [00:00:03] [\x1b[36m█████████████░\x1b[34m░░░░░░░░░░░░░░░░░░░░░░░░░░"
              "\x1b[0m\x1b[0m] 33/100 (6s)");
    EXPECT_EQ(progress::frame_text(finished, true),
              "\x1b[32m \x1b[0m [00:00:03] [\x1b[36m████████████████████████████████████████\x1b[34m"
              "\x1b[0m\x1b[0m] 100/100 (0s)");
}

// A character counts as one cell however many bytes it has, and an escape sequence as none: the
// third text leaves "⠚", a space, "█" and "░", so 4.
TEST(ScreenUpdate, CountsCellsNotBytesNorEscapeSequences) {
    EXPECT_EQ(progress::cell_width(""), 0u);
    EXPECT_EQ(progress::cell_width("abc"), 3u);
    EXPECT_EQ(progress::cell_width("\x1b[32m⠚\x1b[0m █░"), 4u);
    EXPECT_EQ(progress::cell_width("\x1b[12A\x1b[2K"), 0u);
    // 67 = spinner 1 + time 10 + bar 42 + count 6 + time left 4 + four spaces between them. The
    // coloured frame must give the same number, or its height would come out wrong.
    EXPECT_EQ(progress::cell_width(progress::frame_text(in_progress, false)), 67u);
    EXPECT_EQ(progress::cell_width(progress::frame_text(in_progress, true)), 67u);
}

// The height is width / columns rounded up, but at least 1, so an empty frame still takes a row. A
// row filled to its last cell does not start another: 80 cells on 80 columns are one row, 81 are
// two.
TEST(ScreenUpdate, HeightIsTheRowsTheCellsWrapOnto) {
    const struct {
        std::uint64_t width;
        std::uint32_t columns;
        std::uint64_t height;
    } cases[] = {{0, 80, 1}, {67, 80, 1}, {80, 80, 1}, {81, 80, 2}, {67, 30, 3}, {90, 30, 3}, {91, 30, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(progress::frame_height(c.width, c.columns), c.height) << c.width << " on " << c.columns;
    }
}

// The cursor is taken to be on the last row of the old frame. For three rows the text goes up two,
// clears a row and steps down until all three are cleared, then goes up two again, so that the
// next frame starts where the old one did. One row needs no vertical move.
TEST(ScreenUpdate, ClearsEveryRowOfThePreviousFrame) {
    EXPECT_EQ(progress::clearing_text(0), "");
    EXPECT_EQ(progress::clearing_text(1), "\r\x1b[2K");
    EXPECT_EQ(progress::clearing_text(2), "\x1b[1A\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1A");
    EXPECT_EQ(progress::clearing_text(3), "\x1b[2A\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[2A");
}

// The size is rows, then columns. Ten cells on 4 columns need 3 rows, so 2 spaces fill the last
// one; eight cells fill 2 rows exactly and get none. When those 3 rows meet a terminal of 2, the
// old frame is still cleared but nothing is drawn, and 0 rows are reported.
TEST(ScreenUpdate, PadsTheFrameToItsLastRowOrLeavesItOutWhenTooTall) {
    const struct {
        const char* frame;
        std::uint64_t rows_before;
        progress::terminal_size size;
        std::string bytes;
        std::uint64_t rows_after;
    } cases[] = {
        {"abcde", 0, {24, 80}, "abcde" + std::string(75, ' '), 1},
        {"abcde", 1, {24, 80}, "\r\x1b[2Kabcde" + std::string(75, ' '), 1},
        {"abcdefghij", 0, {24, 4}, "abcdefghij  ", 3},
        {"abcdefgh", 3, {24, 4}, "\x1b[2A\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[2Aabcdefgh", 2},
        {"\x1b[32m⠚\x1b[0m", 0, {1, 3}, "\x1b[32m⠚\x1b[0m  ", 1},
        {"abcdefghij", 1, {2, 4}, "\r\x1b[2K", 0},
        {"abcdefghij", 0, {2, 4}, "", 0},
    };
    for (const auto& c : cases) {
        const progress::screen_update update = progress::screen_update_for(c.frame, c.rows_before, c.size);
        EXPECT_EQ(update.bytes, c.bytes) << c.frame;
        EXPECT_EQ(update.rows_on_screen, c.rows_after) << c.frame;
    }
}

// A write that stops early: only the rows its frame cells reached count, and
// a character or escape sequence cut short shows nothing yet.
TEST(ScreenUpdate, CountsOnlyTheRowsThatAShortWriteReached) {
    // The frame has 2 + 1 + 8 = 11 cells, so on 4 columns it takes 3 rows with one padding space.
    const progress::screen_update update = progress::screen_update_for("ab\x1b[32m⠚cdefghij", 1, {24, 4});
    const std::size_t clearing = std::string("\r\x1b[2K").size();
    // The byte offsets in the table count from the end of the clearing text, so a different size
    // would make them meaningless.
    ASSERT_EQ(update.clearing_size, clearing);
    const struct {
        std::size_t written;
        std::uint64_t rows;
    } cases[] = {
        {0, 0},
        {clearing - 1, 0},
        {clearing, 0},
        {clearing + 2, 1},             // "ab"
        {clearing + 3, 1},             // and the escape byte alone
        {clearing + 7, 1},             // and "\x1b[32m"
        {clearing + 8, 1},             // and the first byte of the three of "⠚"
        {clearing + 10, 1},            // all of "⠚": three cells
        {clearing + 11, 1},            // "c" fills the first row
        {clearing + 12, 2},            // "d" begins the second
        {update.bytes.size() - 1, 3},  // all but the last padding space
        {update.bytes.size(), 3},
    };
    ASSERT_EQ(update.rows_on_screen, 3u);
    for (const auto& c : cases) {
        // The column count must be the one the update was made for, as the rows are worked out
        // from it.
        EXPECT_EQ(progress::rows_written(update, c.written, 4), c.rows) << c.written << " bytes";
    }
}

}  // namespace
