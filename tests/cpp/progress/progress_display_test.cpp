// The display as a whole: exact bytes of whole runs with an injected clock,
// first into a pipe, then on a real pseudo-terminal in a child process each.
#include "progress/progress_display.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "failure/internal_failure.hpp"

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// ---- injected clock ------------------------------------------------------

const steady_clock::time_point clock_base = steady_clock::time_point{} + 1000h;
steady_clock::time_point fake_time = clock_base;

steady_clock::time_point fake_now() { return fake_time; }
void set_clock(std::chrono::nanoseconds since_base) { fake_time = clock_base + since_base; }

// ---- expected bytes --------------------------------------------------------

std::string repeat(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

struct expected_frame {
    std::string_view spinner;
    std::string_view elapsed;
    std::size_t filled, head, rest;
    std::string_view counts;
    std::string_view eta;
};

std::string frame_bytes(const expected_frame& f, bool colours) {
    const std::string spinner = colours ? "\x1b[32m" + std::string(f.spinner) + "\x1b[0m" : std::string(f.spinner);
    const std::string bar = colours ? "\x1b[36m" + repeat("█", f.filled) + repeat("░", f.head) + "\x1b[34m" +
                                          repeat("░", f.rest) + "\x1b[0m\x1b[0m"
                                    : repeat("█", f.filled) + repeat("░", f.head) + repeat("░", f.rest);
    return spinner + " [" + std::string(f.elapsed) + "] [" + bar + "] " + std::string(f.counts) + " (" +
           std::string(f.eta) + ")";
}

// Three items: advances at 1 s and 2 s, finished at 3 s. Every frame is 64 cells wide.
const expected_frame first_of_three{"⠁", "00:00:01", 13, 1, 26, "1/3", "2s"};
const expected_frame second_of_three{"⠉", "00:00:02", 26, 1, 13, "2/3", "1s"};
const expected_frame final_of_three{" ", "00:00:03", 40, 0, 0, "3/3", "0s"};
constexpr std::size_t frame_cells = 64;

const std::string clear_one_row = "\r\x1b[2K";
const std::string clear_three_rows = "\x1b[2A\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[2A";

std::string padded(const expected_frame& f, bool colours, std::size_t columns) {
    const std::size_t rows = (frame_cells + columns - 1) / columns;
    return frame_bytes(f, colours) + std::string(rows * columns - frame_cells, ' ');
}

std::string three_item_run(bool colours, std::size_t columns, const std::string& clear) {
    return padded(first_of_three, colours, columns) + clear + padded(second_of_three, colours, columns) + clear +
           padded(final_of_three, colours, columns);
}

void run_three_items(progress::progress_display_options options, const std::function<void()>& after_first = {}) {
    options.now = &fake_now;
    set_clock(0s);
    progress::progress_display display(3, options);
    set_clock(1s);
    display.advance();
    if (after_first) after_first();
    set_clock(2s);
    display.advance();
    set_clock(3s);
    display.finish();
}

// ---- in-process runs into a pipe -------------------------------------------

// A pipe whose write end a display draws to; not a terminal, so 24 x 80.
class pipe_capture {
public:
    pipe_capture() {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    }
    ~pipe_capture() {
        close_write_end();
        ::close(fds_[0]);
    }
    int write_fd() const { return fds_[1]; }

    progress::progress_display_options drawn(bool colours) const {
        progress::progress_display_options options;
        options.now = &fake_now;
        options.fd = write_fd();
        options.drawn = true;
        options.colours = colours;
        return options;
    }

    std::string take() {
        close_write_end();
        std::string bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(count));
        return bytes;
    }

private:
    void close_write_end() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
};

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(ProgressDisplay, WritesEachFrameOverThePreviousOne) {
    for (const bool colours : {false, true}) {
        pipe_capture output;
        run_three_items(output.drawn(colours));
        EXPECT_EQ(output.take(), three_item_run(colours, 80, clear_one_row)) << "colours " << colours;
    }
}

// A packet socket keeps the boundaries of writes: each frame, its clearing
// included, arrives as one packet.
TEST(ProgressDisplay, WritesEachFrameInOneWrite) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sockets), 0);
    progress::progress_display_options options;
    options.fd = sockets[1];
    options.drawn = true;
    options.colours = true;
    run_three_items(options);
    std::vector<std::string> writes;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(sockets[0], buffer, sizeof buffer, 0)) > 0;)
        writes.emplace_back(buffer, static_cast<std::size_t>(count));
    ::close(sockets[0]);
    ::close(sockets[1]);
    const std::vector<std::string> expected = {padded(first_of_three, true, 80),
                                               clear_one_row + padded(second_of_three, true, 80),
                                               clear_one_row + padded(final_of_three, true, 80)};
    EXPECT_EQ(writes, expected);
}

TEST(ProgressDisplay, WithoutItemsTheFinalFrameIsTheOnlyOne) {
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(0, output.drawn(false));
        display.finish();
    }
    EXPECT_EQ(output.take(), "  [00:00:00] [" + repeat("█", 40) + "] 0/0 (0s)" + std::string(16, ' '));
}

TEST(ProgressDisplay, TheAdvanceGateLetsTenAdvancesThroughAtOnceThenOneAMillisecond) {
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(100, output.drawn(false));
        for (int i = 0; i < 15; ++i) display.advance();
        EXPECT_EQ(display.position(), 15u);
        set_clock(1ms);
        display.advance();
    }
    const std::string bytes = output.take();
    EXPECT_EQ(occurrences(bytes, "/100 ("), 11u);
    EXPECT_NE(bytes.find(" 10/100 ("), std::string::npos);  // the tenth advance drew the last frame at 0 ms
    EXPECT_EQ(bytes.find(" 15/100 ("), std::string::npos);
    // The eleventh frame: tick 11 and the position at that moment.
    EXPECT_NE(bytes.find(clear_one_row + "⠤ [00:00:00] [" + repeat("█", 6) + repeat("░", 34) + "] 16/100 ("), std::string::npos);
}

TEST(ProgressDisplay, TheRedrawGateAllowsBurstsOfTwentyFramesThenOneEveryFiftyMilliseconds) {
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(1000, output.drawn(false));
        for (int ms = 1; ms <= 30; ++ms) {
            set_clock(std::chrono::milliseconds(ms));
            display.advance();
        }
        set_clock(50ms);
        display.advance();
        EXPECT_EQ(display.position(), 31u);
    }
    const std::string bytes = output.take();
    EXPECT_EQ(occurrences(bytes, "/1000 ("), 21u);
    EXPECT_NE(bytes.find(" 20/1000 ("), std::string::npos);
    EXPECT_EQ(bytes.find(" 21/1000 ("), std::string::npos);
    EXPECT_NE(bytes.find(" 31/1000 ("), std::string::npos);
}

TEST(ProgressDisplay, AdvancesFromManyThreadsAreAllCounted) {
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(2000, output.drawn(false));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) display.advance();
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(display.position(), 2000u);
    }
    // The clock stood still: only the advance gate's ten tokens reached the screen.
    EXPECT_EQ(occurrences(output.take(), "/2000 ("), 10u);
}

TEST(ProgressDisplay, AHiddenDisplayCountsButWritesNothing) {
    pipe_capture output;
    progress::progress_display_options options = output.drawn(true);
    options.drawn = false;
    set_clock(0s);
    {
        progress::progress_display display(3, options);
        display.advance();
        display.advance();
        EXPECT_EQ(display.position(), 2u);
        display.finish();
        EXPECT_EQ(display.position(), 3u);
    }
    EXPECT_EQ(output.take(), "");
}

TEST(ProgressDisplay, AnUnfinishedDisplayLeavesItsLastFrameOnScreen) {
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(3, output.drawn(false));
        set_clock(1s);
        display.advance();
        set_clock(2s);
    }
    EXPECT_EQ(output.take(), padded(first_of_three, false, 80));
}

TEST(ProgressDisplay, AThreadUnwindingFromAFailureWritesNoFrame) {
    struct advance_while_unwinding {
        progress::progress_display& display;
        ~advance_while_unwinding() {
            display.advance();
            display.finish();
        }
    };
    pipe_capture output;
    set_clock(0s);
    {
        progress::progress_display display(1, output.drawn(false));
        try {
            advance_while_unwinding on_unwind{display};
            throw std::runtime_error("crop row failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(display.position(), 1u);
    }
    EXPECT_EQ(output.take(), "");
}

// ---- real pseudo-terminal, one child process per case ----------------------
//
// Each case forks: the child inherits no colour decision as long as this test
// process has drawn no frame without a colour override itself (CTest runs every
// test in a process of its own).

struct terminal_run {
    std::string output;  // everything the child wrote to the terminal
    int exit_code;
};

// Written by the child after its work. The child then waits for a line from
// the parent before it exits: output still in flight inside the terminal when
// the slave side closes can be lost.
constexpr std::string_view end_of_output = "<<end of child output>>";

// Runs `child` in a child process whose standard streams are the slave side of
// a new pseudo-terminal of `rows` x `columns`; reads the master side up to the
// child's end marker.
terminal_run run_on_terminal(unsigned short rows, unsigned short columns, const std::function<int()>& child) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        int code = 100;
        try {
            code = child();
        } catch (...) {
        }
        if (::write(1, end_of_output.data(), end_of_output.size()) < 0) code = 101;
        char line;
        while (::read(0, &line, 1) < 0 && errno == EINTR) {
        }
        ::_exit(code);
    }
    terminal_run run{"", -1};
    bool released = false;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count > 0) {
            run.output.append(buffer, static_cast<std::size_t>(count));
            if (!released && run.output.find(end_of_output) != std::string::npos) {
                released = ::write(master, "\n", 1) == 1;  // lets the child exit
            }
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: no process holds the slave side any more
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::size_t marker = run.output.find(end_of_output);
    if (marker == std::string::npos) {
        run.exit_code = 102;  // the child's output did not arrive whole
    } else {
        run.output.erase(marker);  // the marker and the echo of the parent's line
    }
    return run;
}

// Environment of one case: TERM=xterm and no colour variable, then `changes`
// (a null value unsets).
using environment_changes = std::vector<std::pair<const char*, const char*>>;

void set_environment(const environment_changes& changes) {
    ::setenv("TERM", "xterm", 1);
    for (const char* name : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"}) ::unsetenv(name);
    for (const auto& [name, value] : changes) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
}

std::string describe(const environment_changes& changes) {
    std::string text;
    for (const auto& [name, value] : changes) text += std::string(name) + "=" + (value ? value : "(unset)") + " ";
    return text.empty() ? "(defaults)" : text;
}

// A display with the injected clock that decides for itself, on file descriptor 2.
int three_items_on_standard_error(const environment_changes& changes) {
    set_environment(changes);
    run_three_items({});
    return 0;
}

TEST(ProgressDisplayOnTerminal, DrawsClearsAndLeavesTheFinalFrameWithTheChosenColours) {
    const struct {
        environment_changes changes;
        bool colours;
    } cases[] = {
        {{}, true},
        {{{"CLICOLOR", "1"}}, true},
        {{{"TERM", ""}}, true},
        {{{"NO_COLOR", "\xff"}}, true},
        {{{"CLICOLOR", "0"}}, false},
        {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true},
        {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, false},
    };
    for (const auto& c : cases) {
        const terminal_run run = run_on_terminal(24, 80, [&] { return three_items_on_standard_error(c.changes); });
        EXPECT_EQ(run.exit_code, 0) << describe(c.changes);
        EXPECT_EQ(run.output, three_item_run(c.colours, 80, clear_one_row)) << describe(c.changes);
        if (!c.colours) {
            EXPECT_EQ(run.output.find("\x1b[3"), std::string::npos) << describe(c.changes);
        }
    }
}

// The first frame of the process decides on colours; a later change of the
// environment does not reach the next display.
TEST(ProgressDisplayOnTerminal, TheColourChoiceIsMadeOncePerProcess) {
    const struct {
        const char* clicolor_first;
        const char* clicolor_then;
        bool colours;
    } cases[] = {{nullptr, "0", true}, {"0", nullptr, false}};
    for (const auto& c : cases) {
        const terminal_run run = run_on_terminal(24, 80, [&] {
            set_environment({{"CLICOLOR", c.clicolor_first}});
            run_three_items({});
            set_environment({{"CLICOLOR", c.clicolor_then}});
            run_three_items({});
            return 0;
        });
        EXPECT_EQ(run.exit_code, 0);
        const std::string one_display = three_item_run(c.colours, 80, clear_one_row);
        EXPECT_EQ(run.output, one_display + one_display)
            << "CLICOLOR first " << (c.clicolor_first ? c.clicolor_first : "unset");
    }
}

TEST(ProgressDisplayOnTerminal, WritesNothingWhenTheEnvironmentForbidsDrawing) {
    const environment_changes cases[] = {
        {{"NO_COLOR", "1"}},
        {{"NO_COLOR", ""}},
        {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}},
        {{"TERM", nullptr}},
        {{"TERM", "dumb"}},
        {{"TERM", "\xff"}},
    };
    for (const auto& changes : cases) {
        const terminal_run run = run_on_terminal(24, 80, [&] { return three_items_on_standard_error(changes); });
        EXPECT_EQ(run.exit_code, 0) << describe(changes);
        EXPECT_EQ(run.output, "") << describe(changes);
    }
}

// The child exits with 0 when nothing reached the file or pipe that replaced
// its standard error, 1 otherwise.
int three_items_into_file() {
    set_environment({{"CLICOLOR_FORCE", "1"}});
    std::FILE* file = std::tmpfile();
    if (file == nullptr || ::dup2(::fileno(file), 2) < 0) return 2;
    run_three_items({});
    struct stat status {};
    if (::fstat(2, &status) != 0) return 2;
    return status.st_size == 0 ? 0 : 1;
}

int three_items_into_pipe() {
    set_environment({{"CLICOLOR_FORCE", "1"}});
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], 2) < 0) return 2;
    run_three_items({});
    ::close(fds[1]);
    ::close(2);
    char byte;
    return ::read(fds[0], &byte, 1) == 0 ? 0 : 1;
}

TEST(ProgressDisplayOnTerminal, WritesNothingWhenStandardErrorIsNotATerminal) {
    for (const auto& child : {three_items_into_file, three_items_into_pipe}) {
        const terminal_run run = run_on_terminal(24, 80, child);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, "");
    }
}

TEST(ProgressDisplayOnTerminal, AFrameWiderThanTheTerminalWrapsAndIsClearedRowByRow) {
    const terminal_run run = run_on_terminal(24, 30, [] { return three_items_on_standard_error({{"CLICOLOR", "0"}}); });
    EXPECT_EQ(run.exit_code, 0);
    // 64 cells on 30 columns: three rows, the last filled with 26 spaces.
    EXPECT_EQ(run.output, three_item_run(false, 30, clear_three_rows));
}

// Three-row frames on 30 columns. Between the first two frames, either a
// failure report is written below the first frame, or the second frame's write
// fails: the next frame that reaches the terminal starts where the cursor is
// and clears nothing above it, so the report and the first frame stay whole.
TEST(ProgressDisplayOnTerminal, AfterAReportOrAFailedWriteTheNextFrameClearsNothingAbove) {
    const std::string message = "crop row 7 failed in the middle of the run";
    const terminal_run reported = run_on_terminal(24, 30, [&] {
        set_environment({{"CLICOLOR", "0"}, {"CROPROWS_BACKTRACE", nullptr}});
        run_three_items({}, [&] {
            try {
                failure::raise_internal_failure(message);
            } catch (const failure::internal_failure&) {
            }
        });
        return 0;
    });
    EXPECT_EQ(reported.exit_code, 0);
    const std::string first = padded(first_of_three, false, 30);
    const std::string after_report =
        padded(second_of_three, false, 30) + clear_three_rows + padded(final_of_three, false, 30);
    ASSERT_GT(reported.output.size(), first.size() + after_report.size()) << reported.output;
    EXPECT_EQ(reported.output.substr(0, first.size()), first);
    const std::string report =
        reported.output.substr(first.size(), reported.output.size() - first.size() - after_report.size());
    EXPECT_EQ(report.rfind("\r\nthread '<unnamed>' (", 0), 0u) << report;
    EXPECT_NE(report.find(message + "\r\n"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\r\n")) << report;
    EXPECT_EQ(reported.output.substr(reported.output.size() - after_report.size()), after_report);

    const terminal_run failed_write = run_on_terminal(24, 30, [] {
        set_environment({{"CLICOLOR", "0"}});
        std::signal(SIGPIPE, SIG_IGN);
        progress::progress_display_options options;
        options.now = &fake_now;
        set_clock(0s);
        progress::progress_display display(3, options);
        set_clock(1s);
        display.advance();
        // The second frame goes to a pipe that nobody reads: its write fails.
        int broken[2];
        if (::pipe(broken) != 0) return 2;
        ::close(broken[0]);
        const int terminal = ::dup(2);
        ::dup2(broken[1], 2);
        set_clock(2s);
        display.advance();
        ::dup2(terminal, 2);
        set_clock(3s);
        display.finish();
        return 0;
    });
    EXPECT_EQ(failed_write.exit_code, 0);
    EXPECT_EQ(failed_write.output, first + padded(final_of_three, false, 30));
}

TEST(ProgressDisplayOnTerminal, AFrameTallerThanTheTerminalIsNotWrittenButTheOldOneIsCleared) {
    const terminal_run run = run_on_terminal(24, 80, [] {
        set_environment({{"CLICOLOR", "0"}});
        run_three_items({}, [] {
            winsize small{};
            small.ws_row = 2;
            small.ws_col = 30;  // the frame would need three rows
            ::ioctl(2, TIOCSWINSZ, &small);
        });
        return 0;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, padded(first_of_three, false, 80) + clear_one_row);
}

TEST(ProgressDisplayOnTerminal, TheDefaultDisplayUsesTheRealClock) {
    const terminal_run run = run_on_terminal(24, 80, [] {
        set_environment({{"CLICOLOR", "0"}});
        progress::progress_display display(3);
        for (int i = 0; i < 3; ++i) display.advance();
        display.finish();
        return 0;
    });
    EXPECT_EQ(run.exit_code, 0);
    // Three frames (the gates start full), each cleared by the next, then the final frame.
    EXPECT_EQ(occurrences(run.output, clear_one_row), 3u);
    EXPECT_EQ(run.output.rfind("⠁ [", 0), 0u);  // the first frame clears nothing
    const std::string final_tail = "] [" + repeat("█", 40) + "] 3/3 (0s)" + std::string(16, ' ');
    ASSERT_GE(run.output.size(), final_tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - final_tail.size()), final_tail);
    EXPECT_EQ(run.output.substr(run.output.rfind(clear_one_row) + clear_one_row.size(), 3), "  [");
}

}  // namespace
