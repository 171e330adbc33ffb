// Failure reports as the process writes them to file descriptor 2. Each case
// runs a scenario of failure_report_probe in a fresh process and compares its
// standard error with the exact text expected; stack traces, whose frames
// depend on the build, are checked on their own and stand as markers in the text.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "failure/report_writer.hpp"

// POSIX leaves this declaration to the program; run_probe copies the child's environment from it.
extern char** environ;

namespace {

// Reports are compared as whole texts, so a change to the library's wording of this line has to be
// made here too.
const std::string note = "note: run with `CROPROWS_BACKTRACE=1` to display a stack trace\n";
// separate_traces puts the markers in place of whole trace blocks. They end in a newline as the
// blocks do, so expected texts can simply be joined.
const std::string short_marker = "<short trace>\n";
const std::string full_marker = "<full trace>\n";

// What one child process left behind: the raw wait status, its standard output, and its standard
// error with the traces already replaced by markers. Each list keeps its traces in the order they
// were written.
struct probe_run {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> short_traces;
    std::vector<std::string> full_traces;
};

// Where the probe raised a failure, as it announced it on standard output.
struct raise_point {
    // Location and tid stay as text, because report() pastes them unchanged into the expected
    // message.
    std::string location;
    std::string tid;
    // The character that the thread's message repeats in the test of two threads.
    char letter = '-';
};

// Drains both pipes side by side and returns empty text once both have ended, or the description
// of a poll error. Reading one pipe to its end first could hang: a child blocked on the other,
// full pipe would never close the first.
std::string read_until_closed(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores entries with a negative descriptor, which is how a finished pipe drops
            // out. Any event leads to a read, since a closed write end may show as POLLHUP without
            // POLLIN.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return {};
}

// Replaces every stack trace in `err` by a marker and keeps its frame lines.
void separate_traces(probe_run& run) {
    // Group 1 matches just for a full trace, and group 2 takes the frame lines: numbered ones, and
    // those of three dots. The block ends at the first line of another shape, so text that follows
    // a trace stays in the report.
    static const std::regex trace_block(
        "(full )?stack trace \\(most recent call first\\):\n((?: {1,3}[0-9]+: [^\n]*\n|      \\.\\.\\. [^\n]*\n)*)");
    std::string rest;
    std::smatch match;
    std::string text = run.err;
    // Each round moves the text before a trace, then a marker, into rest. From "A", a short trace
    // and "B", rest becomes "A" plus the short marker, and "B" is left in text to be added at the
    // end.
    while (std::regex_search(text, match, trace_block)) {
        rest += match.prefix();
        const bool full = match[1].matched;
        rest += full ? full_marker : short_marker;
        (full ? run.full_traces : run.short_traces).push_back(match[2]);
        // match holds iterators into text, so this assignment has to come last in the round, after
        // the prefix and the groups have been used.
        text = match.suffix();
    }
    run.err = rest + text;
}

// Runs one scenario; `backtrace_switch` is the value of CROPROWS_BACKTRACE, or
// nullptr to leave it unset.
probe_run run_probe(const char* scenario, const char* backtrace_switch) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited value is left out, or the setting of whoever runs the tests would reach the
        // child. 19 is the length of the name with its equals sign.
        if (std::strncmp(*entry, "CROPROWS_BACKTRACE=", 19) != 0) environment.emplace_back(*entry);
    }
    if (backtrace_switch != nullptr) environment.push_back(std::string("CROPROWS_BACKTRACE=") + backtrace_switch);
    std::vector<char*> envp;
    // The pointers go into the strings themselves, so environment must not change from here until
    // the child has been spawned.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC closes the pipe ends in the child when the probe starts, while the copies made by
    // dup2 as descriptors 1 and 2 stay open.
    EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // argv takes pointers to non-const characters, hence the copy of the path into a string.
    std::string program = FAILURE_REPORT_PROBE;
    char* argv[] = {program.data(), const_cast<char*>(scenario), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number instead of setting errno, so the check below passes the
    // result itself to strerror.
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    // The parent's write ends are closed next, before any reading: while one stays open, its pipe
    // never reaches end of file and read_until_closed would not return.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    probe_run run;
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    // Reading comes before waitpid, because a child that fills a pipe blocks until somebody reads
    // and would never exit.
    const std::string read_error = read_until_closed(out_pipe[0], err_pipe[0], run.out, run.err);
    EXPECT_EQ(read_error, "");
    if (spawned == 0) {
        EXPECT_EQ(::waitpid(child, &run.status, 0), child);
    }
    separate_traces(run);
    return run;
}

// Parses the probe's announcements in the order they were printed: the word "at", a location, a
// skipped word, a tid, another skipped word and a letter. Parsing stops at the first one that does
// not fit, so the tests' checks on the number of points also catch malformed output.
std::vector<raise_point> raise_points(const probe_run& run) {
    std::vector<raise_point> points;
    std::istringstream lines(run.out);
    std::string word;
    raise_point point;
    while (lines >> word && word == "at" && lines >> point.location >> word >> point.tid >> word >> point.letter) {
        points.push_back(point);
    }
    return points;
}

// The text of one report, from the empty line before it to the newline after the message. What
// follows, a note or a trace, is added by the caller.
std::string report(const raise_point& point, const std::string& message) {
    return "\nthread '<unnamed>' (" + point.tid + ") failed at " + point.location + ":\n" + message + "\n";
}

// The last-resort failure is raised in the library; its line and column are
// not the test's business, its repository-relative path is.
std::string with_library_lines(const std::string& text) {
    // Matches paths under src/failure only, so locations in the probe are still compared down to
    // line and column.
    static const std::regex library_location("failed at (src/failure/[a-z_]+\\.cpp):[0-9]+:[0-9]+:\n");
    return std::regex_replace(text, library_location, "failed at $1:<line>:<column>:\n");
}

// TID is filled in by last_resort_on. The line and column marks are spelled as with_library_lines
// writes them, so this text matches only output that has passed through that function.
const std::string last_resort_and_abort =
    "\nthread '<unnamed>' (TID) failed at src/failure/fatal_failure.cpp:<line>:<column>:\n"
    "a failure occurred during clean-up after an earlier failure\n"
    "aborting the process because a failure was not allowed to unwind\n";

std::string last_resort_on(const raise_point& point) {
    std::string text = last_resort_and_abort;
    text.replace(text.find("TID"), 3, point.tid);
    return text;
}

// WTERMSIG has a meaning only when WIFSIGNALED holds, so the order of the two tests matters; the
// same goes for the exit status below.
bool killed_by_abort(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }
bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

bool mentions(const std::string& frames, const char* name) { return frames.find(name) != std::string::npos; }

// For a single line without a newline, find gives npos and substr returns the whole text.
std::string first_frame(const std::string& frames) { return frames.substr(0, frames.find('\n')); }
std::string last_frame(const std::string& frames) {
    // The closing newline goes first, so that rfind finds the break before the last line: "a\nb\n"
    // becomes "a\nb" and gives "b". With one line rfind gives npos, and npos + 1 is 0, so the
    // whole line is returned.
    const std::string trimmed = frames.substr(0, frames.size() - 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// A short trace starts at the raise site, shows none of the reporting
// machinery and ends at `main` (for the main thread), not in the C library.
void expect_short_trace_from_raise_site(const std::string& frames) {
    EXPECT_TRUE(mentions(first_frame(frames), "raise_announced")) << frames;
    EXPECT_FALSE(mentions(frames, "failure::raise_internal_failure")) << frames;
    EXPECT_FALSE(mentions(frames, "failure::append_stack_trace")) << frames;
    // The space before the name and the bracket after it keep functions whose names merely contain
    // "main" from matching.
    EXPECT_TRUE(mentions(last_frame(frames), " main (")) << frames;
    EXPECT_FALSE(mentions(frames, "libc.so")) << frames;
}

// A full trace has every frame with its address, the machinery included.
void expect_full_trace(const std::string& frames) {
    // An address has sixteen hexadecimal digits, padded with zeros. match_continuous ties each
    // match to the start of rest, so the loop peels off one frame at a time and stops at a
    // malformed line, which the next check then shows.
    static const std::regex frame_line(" {1,3}[0-9]+: 0x[0-9a-f]{16} [^\n]*\n");
    std::string rest = frames;
    std::smatch match;
    while (std::regex_search(rest, match, frame_line, std::regex_constants::match_continuous)) rest = match.suffix();
    EXPECT_EQ(rest, "") << frames;
    EXPECT_TRUE(mentions(frames, "failure::append_stack_trace")) << frames;
}

// ---- One failure, then a second; the switch is changed between them. -------

struct trace_setting_case {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // nullptr leaves the variable unset, which is not the same as "", a variable set to nothing.
    const char* backtrace_switch;
    const char* kind;  // "off", "short" or "full"
};

class FailureReportTraceSetting : public testing::TestWithParam<trace_setting_case> {};

// The probe changes the switch between its two failures, so the second report shows whether the
// first setting is still in force.
TEST_P(FailureReportTraceSetting, SettingReadOnceAndNoteOnlyAfterTheFirstReport) {
    const trace_setting_case& setting = GetParam();
    const probe_run run = run_probe("two_failures", setting.backtrace_switch);
    ASSERT_TRUE(exited_cleanly(run.status)) << run.err;
    const std::vector<raise_point> points = raise_points(run);
    ASSERT_EQ(points.size(), 2u) << run.out;
    EXPECT_TRUE(points[0].location.starts_with("tests/probes/failure_report_probe.cpp:")) << points[0].location;

    const std::string kind = setting.kind;
    // The setting decides what follows both reports, while the note comes once. For "off" the text
    // is report, note, report; for "short" a marker follows each report.
    const std::string after_each = kind == "short" ? short_marker : kind == "full" ? full_marker : "";
    const std::string after_first = kind == "off" ? note : after_each;
    EXPECT_EQ(run.err, report(points[0], "first failure") + after_first + report(points[1], "second failure") +
                           after_each);
    // The comparison above has already fixed the number and kind of traces, so an empty list here
    // means that none was expected.
    for (const std::string& frames : run.short_traces) expect_short_trace_from_raise_site(frames);
    for (const std::string& frames : run.full_traces) expect_full_trace(frames);
}

// Of the values tried, only "0" and an unset variable turn traces off, and only "full" gives full
// ones; the empty value counts as switched on.
INSTANTIATE_TEST_SUITE_P(, FailureReportTraceSetting,
                         testing::Values(trace_setting_case{"unset", nullptr, "off"},
                                         trace_setting_case{"zero", "0", "off"},
                                         trace_setting_case{"one", "1", "short"},
                                         trace_setting_case{"other_value", "yes", "short"},
                                         trace_setting_case{"empty", "", "short"},
                                         trace_setting_case{"full", "full", "full"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Layout of long reports and of reports of several threads. ---------------

std::string long_probe_message() {
    // Has to build the same text as the probe does, since the report is compared whole. With at
    // least 2000 characters it exceeds the writer's 512 bytes, so the report takes several writes.
    std::string message = "a long message:";
    for (int i = 0; message.size() < 2000; ++i) message += " part " + std::to_string(i);
    return message;
}

TEST(FailureReport, LongMessageKeepsTheLayout) {
    const probe_run run = run_probe("long_message", nullptr);
    ASSERT_TRUE(exited_cleanly(run.status)) << run.err;
    const std::vector<raise_point> points = raise_points(run);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(run.err, report(points[0], long_probe_message()) + note);
}

TEST(FailureReport, TwoThreadsFailingAtOnceWriteTwoWholeReports) {
    const probe_run run = run_probe("two_threads_at_once", nullptr);
    ASSERT_TRUE(exited_cleanly(run.status)) << run.err;
    const std::vector<raise_point> points = raise_points(run);
    ASSERT_EQ(points.size(), 2u) << run.out;
    EXPECT_NE(points[0].tid, points[1].tid);
    // The letter tells whose message it is. 1500 characters need several writes, between which the
    // other thread's text could slip in if reports were not kept whole.
    const auto of = [](const raise_point& point) { return report(point, std::string(1500, point.letter)); };
    // Either thread may come first, but the note has to follow whichever report does.
    const std::string one_order = of(points[0]) + note + of(points[1]);
    const std::string other_order = of(points[1]) + note + of(points[0]);
    EXPECT_TRUE(run.err == one_order || run.err == other_order) << run.err;
}

TEST(FailureReport, ClosedStandardErrorStillRaises) {
    const probe_run run = run_probe("closed_standard_error", nullptr);
    // The exit status carries the result here: the failure must still be raised and handled
    // although its report has nowhere to go.
    EXPECT_TRUE(exited_cleanly(run.status)) << "status " << run.status;
    EXPECT_EQ(run.err, "");
}

// ---- Fatal paths. -------------------------------------------------------------

TEST(FailureReport, NestedFailureAbortsWithFullTraceAndLastResort) {
    // The switch is unset, yet the failure raised during unwinding is expected with a full trace.
    // The last resort follows it on the same thread, without a trace or a note.
    const probe_run run = run_probe("nested_failure", nullptr);
    EXPECT_TRUE(killed_by_abort(run.status)) << "status " << run.status;
    const std::vector<raise_point> points = raise_points(run);
    ASSERT_EQ(points.size(), 2u) << run.out;
    EXPECT_EQ(with_library_lines(run.err), report(points[0], "outer failure") + note +
                                               report(points[1], "release failed while unwinding") +
                                               full_marker + last_resort_on(points[1]));
    ASSERT_EQ(run.full_traces.size(), 1u);
    expect_full_trace(run.full_traces[0]);
    EXPECT_TRUE(mentions(run.full_traces[0], "raise_announced")) << run.full_traces[0];
}

TEST(FailureReport, FailureLeavingTheBoundaryAbortsWithTheGuardsReport) {
    const probe_run run = run_probe("uncaught_at_boundary", "1");  // the guard's trace is full regardless
    EXPECT_TRUE(killed_by_abort(run.status)) << "status " << run.status;
    const std::vector<raise_point> points = raise_points(run);
    // The first point is the body's failure, whose trace follows the switch; the second belongs to
    // the guard's own report, which is why its location is known here.
    ASSERT_EQ(points.size(), 2u) << run.out;
    EXPECT_EQ(with_library_lines(run.err),
              report(points[0], "body failure") + short_marker +
                  report(points[1],
                         "a failure went uncaught at the boundary between the Python interpreter and the module") +
                  full_marker + last_resort_on(points[1]));
    ASSERT_EQ(run.full_traces.size(), 1u);
    expect_full_trace(run.full_traces[0]);
}

struct out_of_memory_case {
    const char* name;
    const char* scenario;
    const char* backtrace_switch;
    // The text after the earlier failure's report, then the text after the memory line. With the
    // switch unset both are the note, so running out of memory prints it again although the first
    // report already did.
    std::string after_first_report;
    std::string after_memory_line;
    const char* allocating_function;  // as the trace names it
};

class FailureReportOutOfMemory : public testing::TestWithParam<out_of_memory_case> {};

// The trace names every frame of the probe, demangled, as the other reports
// do; under an address-space limit too, where no file can be mapped.
TEST_P(FailureReportOutOfMemory, FailingNewWritesTheLineAndTheSettingsTraceThenAborts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build links the sanitizer's operator new instead of ours";
#endif
    const out_of_memory_case& setting = GetParam();
    const probe_run run = run_probe(setting.scenario, setting.backtrace_switch);
    EXPECT_TRUE(killed_by_abort(run.status)) << "status " << run.status << "\n" << run.err;
    const std::vector<raise_point> points = raise_points(run);
    ASSERT_EQ(points.size(), 1u) << run.out;
    // The size asked for is 2^62 bytes, written out in decimal.
    EXPECT_EQ(run.err, report(points[0], "earlier failure") + setting.after_first_report +
                           "memory allocation of 4611686018427387904 bytes failed\n" + setting.after_memory_line);
    // One run gives traces of one kind, so the list that is not empty is the one to check; with
    // the switch unset both are empty. The memory failure is reported last, so its trace is at the
    // back.
    const std::vector<std::string>& traces = run.short_traces.empty() ? run.full_traces : run.short_traces;
    if (!traces.empty()) {
        const std::string& trace = traces.back();
        EXPECT_TRUE(mentions(trace, "operator new(unsigned long)")) << trace;
        EXPECT_TRUE(mentions(trace, setting.allocating_function)) << trace;
        // Mangled C++ names begin with _Z, so a match would mean that a frame was left
        // undemangled.
        EXPECT_FALSE(mentions(trace, " _Z")) << trace;
    }
    if (!run.short_traces.empty()) {
        const std::string& trace = run.short_traces.back();
        // Only a short trace has to begin at operator new; a full one shows the reporting
        // machinery first.
        EXPECT_TRUE(mentions(first_frame(trace), "operator new(unsigned long)")) << trace;
        // Every frame of the probe's own code is named.
        EXPECT_FALSE(mentions(trace, "<unknown> (failure_report_probe+")) << trace;
    }
}

const char* const in_new = "(anonymous namespace)::out_of_memory_in_new()";
const char* const under_limit = "(anonymous namespace)::run_out_of_memory_without_room_to_map()";

INSTANTIATE_TEST_SUITE_P(
    , FailureReportOutOfMemory,
    testing::Values(out_of_memory_case{"unset", "out_of_memory_in_new", nullptr, note, note, in_new},
                    out_of_memory_case{"one", "out_of_memory_in_new", "1", short_marker, short_marker, in_new},
                    out_of_memory_case{"full", "out_of_memory_in_new", "full", full_marker, full_marker, in_new},
                    out_of_memory_case{"one_under_an_address_space_limit", "out_of_memory_under_address_space_limit",
                                       "1", short_marker, short_marker, under_limit},
                    out_of_memory_case{"full_under_an_address_space_limit",
                                       "out_of_memory_under_address_space_limit", "full", full_marker, full_marker,
                                       under_limit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReport, SecondOutOfMemorySkipsTheTrace) {
    // The first failure gets the usual note, the second just the line about skipping. The sizes 1
    // and 2 show which allocation each line belongs to.
    const probe_run run = run_probe("out_of_memory_twice", nullptr);
    EXPECT_TRUE(killed_by_abort(run.status)) << "status " << run.status;
    EXPECT_EQ(run.err, "memory allocation of 1 bytes failed\n" + note +
                           "memory allocation of 2 bytes failed\n"
                           "skipping backtrace printing to avoid potential recursion\n");
}

TEST(FailureReport, NothrowNewStillReturnsNull) {
    // Exit status 0 shows that a failing nothrow allocation does not take the path that aborts.
    const probe_run run = run_probe("nothrow_new", nullptr);
    EXPECT_TRUE(exited_cleanly(run.status)) << "status " << run.status << "\n" << run.err;
}

// ---- The writer: one write per buffer of at most 512 bytes. ------------------

// Each write on a sequenced-packet socket arrives as one message of its own.
std::vector<std::string> writes_of(const std::string& text) {
    int sockets[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    {
        // The writer lives in a scope of its own because the text left in its buffer goes out when
        // it is destroyed, which has to happen before the socket is closed.
        failure::report_writer out(sockets[0]);
        out.append(text);
    }
    ::close(sockets[0]);
    std::vector<std::string> writes;
    char buffer[4096];
    // recv returns 0 once the other end is closed and all messages are read, which ends the loop.
    // The buffer is larger than the 512 bytes of one write, so no message is cut short.
    for (ssize_t got; (got = ::recv(sockets[1], buffer, sizeof buffer, 0)) > 0;) writes.emplace_back(buffer, got);
    ::close(sockets[1]);
    return writes;
}

// Lengths 512 and 513 lie on either side of the capacity: one more byte makes a second write of
// size 1. 1300 splits into 512 + 512 + 276.
TEST(ReportWriter, TextsUpToTheCapacityGoOutInOneWriteLongerOnesInPieces) {
    const struct {
        std::size_t length;
        std::vector<std::size_t> pieces;
    } cases[] = {{1, {1}}, {512, {512}}, {513, {512, 1}}, {1300, {512, 512, 276}}};
    for (const auto& c : cases) {
        std::string text;
        // 512 is not a multiple of 26, so neighbouring pieces start at different letters and a
        // swapped or repeated piece shows in joined.
        for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        const std::vector<std::string> writes = writes_of(text);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const std::string& piece : writes) {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(sizes, c.pieces) << c.length;
        EXPECT_EQ(joined, text) << c.length;
    }
}

TEST(ReportWriter, FormatsNumbers) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    {
        failure::report_writer out(sockets[0]);
        out.append_decimal(0);
        out.append(" ");
        // The largest 64-bit value, 2^64 - 1, has twenty digits, the most a decimal number can
        // need here.
        out.append_decimal(18446744073709551615u);
        out.append(" ");
        out.append_hex(0);
        out.append(" ");
        // The second argument is the least number of digits: beef is padded to 0000beef, while the
        // calls without it add no zeros.
        out.append_hex(0xbeef, 8);
        out.append(" ");
        out.append_hex(UINTPTR_MAX);
    }
    char buffer[512];
    // The whole line is shorter than 512 bytes, so it arrives as a single message and one recv is
    // enough.
    const ssize_t got = ::recv(sockets[1], buffer, sizeof buffer, 0);
    ::close(sockets[0]);
    ::close(sockets[1]);
    // recv gives -1 on failure, which as a size_t would be an enormous length; max turns it into
    // an empty string.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
              "0 18446744073709551615 0x0 0x0000beef 0xffffffffffffffff");
}

TEST(ReportWriter, ClosedDescriptorLosesTheTextWithoutFailing) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    ::close(sockets[0]);
    ::close(sockets[1]);
    failure::report_writer out(sockets[0]);
    // 2000 characters exceed the buffer, so append already has to write to the closed descriptor
    // before flush is called.
    out.append(std::string(2000, 'x'));
    out.flush();
    // Reaching this line is the whole check: neither an exception nor a signal ended the test.
    SUCCEED();
}

}  // namespace
