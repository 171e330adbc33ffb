/*
 * Drives the whole multithreaded merge on generated tables and checks the merged table, the
 * progress display and the failure path. crop_rows_without_connections builds the three input
 * tables, merge passes them on with a chosen thread count, and tags_of reads back the last column,
 * which tells the crop row and point of each merged record. With one thread the exact order is
 * checked; with several, just that each crop row's records stay together. The display is watched
 * through a child process on a pseudo-terminal, and the failure test also compares thread counts
 * before and after the call.
 */
#include "merging/multithreaded_merging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "failure/internal_failure.hpp"
#include "merging/merge_context.hpp"
#include "merging/merged_points.hpp"
#include "merging/process_row.hpp"
#include "progress/progress_display.hpp"
#include "support/process_probes.hpp"

namespace {

using tables::float_matrix;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

float_matrix table(std::size_t columns, const std::vector<std::vector<double>>& records) {
    // With no records there is nothing to store, yet the column count has to survive, because the
    // tests of empty results compare it.
    if (records.empty()) return float_matrix::without_records(columns);
    tables::float_storage storage = tables::float_storage::allocate(records.size() * columns);
    double* out = storage.data();
    for (const std::vector<double>& record : records)
        for (std::size_t column = 0; column < columns; ++column) *out++ = record.at(column);
    return float_matrix::row_major(std::move(storage), records.size(), columns);
}

// Crop rows 0 to rows-1 with the keys (r, r + 100) and no connected rows; each
// has `points_per_row` points, interleaved in the point table, whose last
// column holds the tag r * 1000 + j for point j of row r.
struct merge_input {
    float_matrix connected_crop_rows;
    float_matrix points_in_rows;
    float_matrix row_information;
};

constexpr std::size_t point_columns = 5;

// A crop row listed in rows_without_information still gets its connection and point records but no
// row information, which makes its merge fail.
merge_input crop_rows_without_connections(std::size_t rows, std::size_t points_per_row,
                                          const std::set<std::size_t>& rows_without_information = {}) {
    std::vector<std::vector<double>> connections, points, information;
    for (std::size_t r = 0; r < rows; ++r) {
        const double key_a = static_cast<double>(r), key_b = static_cast<double>(r + 100);
        connections.push_back({0, key_a, key_b, nan, nan, nan, nan, nan, nan, nan, nan});
        if (!rows_without_information.contains(r))
            information.push_back({key_a, 0, 0, 0, key_b, 0, 0, 1, 0, 2, 0});
    }
    // The point index runs in the outer loop, so one crop row's points lie `rows` records apart.
    // With 2 crop rows of 2 points the tags run 0, 1000, 1, 1001, and a result of 0, 1, 1000, 1001
    // shows that the merge grouped them. A tag names one point as long as points_per_row is at
    // most 1000.
    for (std::size_t j = 0; j < points_per_row; ++j)
        for (std::size_t r = 0; r < rows; ++r)
            points.push_back({static_cast<double>(r), static_cast<double>(r + 100), 0.5 * static_cast<double>(j),
                              1.5, static_cast<double>(r * 1000 + j)});
    return {table(11, connections), table(point_columns, points), table(11, information)};
}

float_matrix merge(const merge_input& input, std::uint64_t num_threads) {
    return merging::multithreaded_merging(input.connected_crop_rows, input.points_in_rows, input.row_information,
                                          0.25, num_threads);
}

std::vector<double> tags_of(const float_matrix& result) {
    std::vector<double> tags;
    for (std::size_t record = 0; record < result.records(); ++record)
        tags.push_back(result.at(record, point_columns - 1));
    return tags;
}

void expect_no_records(const float_matrix& result) {
    EXPECT_EQ(result.records(), 0U);
    EXPECT_EQ(result.columns(), point_columns);
    EXPECT_EQ(result.record_stride(), 0);
    EXPECT_EQ(result.column_stride(), 0);
    EXPECT_EQ(result.storage().data(), nullptr);
}

TEST(MultithreadedMerging, NoCropRowsGiveNoRecordsWithTheColumnsOfThePointTable) {
    const merge_input input = crop_rows_without_connections(0, 3);
    for (const std::uint64_t threads : {1, 3}) expect_no_records(merge(input, threads));
}

TEST(MultithreadedMerging, CropRowsWithoutPointsGiveNoRecords) {
    const merge_input input = crop_rows_without_connections(20, 0);
    for (const std::uint64_t threads : {1, 4}) expect_no_records(merge(input, threads));
}

TEST(MultithreadedMerging, OneThreadKeepsRecordOrderAndTableOrderWithinACropRow) {
    const std::size_t rows = 40, points_per_row = 3;
    const merge_input input = crop_rows_without_connections(rows, points_per_row);
    const float_matrix result = merge(input, 1);
    ASSERT_EQ(result.records(), rows * points_per_row);
    ASSERT_EQ(result.columns(), point_columns);
    EXPECT_EQ(result.record_stride(), static_cast<std::ptrdiff_t>(point_columns));
    EXPECT_EQ(result.column_stride(), 1);
    std::vector<double> expected;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < points_per_row; ++j) expected.push_back(static_cast<double>(r * 1000 + j));
    EXPECT_EQ(tags_of(result), expected);
    // Full copies of the point records.
    EXPECT_EQ(result.at(4, 0), 1.0);
    // Record 4 is point 1 of crop row 1, as 4 = 1 * 3 + 1, so its keys are 1 and 101 and its third
    // value is 0.5 * 1.
    EXPECT_EQ(result.at(4, 1), 101.0);
    EXPECT_EQ(result.at(4, 2), 0.5);
    EXPECT_EQ(result.at(4, 3), 1.5);
}

// With many threads the crop rows come in any order, each one's records together and in table order.
TEST(MultithreadedMerging, ManyThreadsKeepEveryCropRowTogether) {
    const std::size_t rows = 300, points_per_row = 3;
    const merge_input input = crop_rows_without_connections(rows, points_per_row);
    for (const std::uint64_t threads : {4, 64}) {
        const std::vector<double> tags = tags_of(merge(input, threads));
        ASSERT_EQ(tags.size(), rows * points_per_row);
        std::set<std::size_t> rows_seen;
        // Takes the tags in groups of points_per_row and reads the crop row from the first one, as
        // in 299000 / 1000 = 299. A crop row split up by another's records would break the tag
        // sequence inside a group or turn up twice.
        for (std::size_t at = 0; at < tags.size(); at += points_per_row) {
            const auto row = static_cast<std::size_t>(tags[at]) / 1000;
            EXPECT_TRUE(rows_seen.insert(row).second) << "crop row " << row << " twice";
            for (std::size_t j = 0; j < points_per_row; ++j)
                EXPECT_EQ(tags[at + j], static_cast<double>(row * 1000 + j)) << threads << " threads";
        }
        EXPECT_EQ(rows_seen.size(), rows);
    }
}

// Runs `calls` in a child process whose standard error is a pseudo-terminal
// where displays draw, and returns what reached the terminal and the child's
// exit status.
template <class Calls>
std::pair<std::string, int> on_a_terminal(Calls calls) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // A missing pseudo-terminal comes back as text with status -1, which fails the caller's check
    // for a normal exit and is printed there.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {"no pseudo-terminal", -1};
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return {"no pseudo-terminal", -1};
    // Empties the stdio buffers first, so that the child does not inherit pending output and write
    // it a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child leaves by _exit with the value of calls(), so it neither returns into the test
    // runner nor runs the exit handlers it inherited.
    if (child == 0) {
        ::close(master);
        ::dup2(terminal, 2);
        ::close(terminal);
        ::setenv("TERM", "xterm", 1);
        ::unsetenv("NO_COLOR");
        ::_exit(calls());
    }
    ::close(terminal);
    // The parent has closed its own copy of the terminal side by now, because the read below ends
    // only once no process holds that side open.
    std::string output;
    char buffer[4096];
    // Reads until the child's side closes (EIO).
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(master);
    // The child is awaited after its output has been drained, since a child blocked on a full
    // terminal buffer could not exit. The -1 stays if the fork failed.
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    return {output, status};
}

// A failing call leaves the display where its last frame left it, with no
// final frame (that would show 64/64); a successful call ends with one.
TEST(MultithreadedMerging, OnlyASuccessfulCallDrawsTheFinalFrame) {
    const merge_input failing = crop_rows_without_connections(64, 1, {5, 40});
    const merge_input succeeding = crop_rows_without_connections(64, 1);
    const char* const between = "\n--- now a successful call ---\n";
    // The exit code tells where the child stopped: 1 if the failing call returned, 2 if the
    // separator could not be written, 3 if the second call gave other than 64 records. Both calls
    // share one child and so one output stream, which the separator splits.
    const auto [output, status] = on_a_terminal([&] {
        try {
            merge(failing, 4);
            return 1;
        } catch (const failure::internal_failure&) {
        }
        if (::write(2, between, std::strlen(between)) < 0) return 2;
        return merge(succeeding, 4).records() == 64 ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status)) << output;
    ASSERT_EQ(WEXITSTATUS(status), 0) << output;
    // Searched without its newlines, which a terminal may pass on as carriage return plus newline.
    const std::size_t split = output.find("--- now a successful call ---");
    ASSERT_NE(split, std::string::npos) << output;
    const std::string failed_call = output.substr(0, split), successful_call = output.substr(split);
    EXPECT_NE(failed_call.find("/64 ("), std::string::npos) << "no frame at all: " << failed_call;
    EXPECT_EQ(failed_call.find("64/64"), std::string::npos) << failed_call;
    EXPECT_NE(successful_call.find("] 64/64 (0s)"), std::string::npos) << successful_call;
}

TEST(MultithreadedMerging, AFailingCropRowEndsTheCallWithItsFailure) {
    const merge_input input = crop_rows_without_connections(64, 2, {5, 40});
    merge(crop_rows_without_connections(1, 1), 1);  // any helper thread of the runtime starts now
    const std::size_t threads_before = test_support::stable_thread_count();
    // Declared outside the try block, so that it still exists in the handler, which reads the
    // workers' reports from it.
    test_support::captured_stderr captured;
    try {
        merge(input, 4);
        captured.restore();
        ADD_FAILURE() << "no failure";
    } catch (const failure::internal_failure& failure) {
        const std::string reports = captured.text();
        EXPECT_GE(test_support::count_occurrences(reports, failure.message()), 1U) << reports;
        // Both failing crop rows report; the lower record index reaches the caller.
        EXPECT_NE(failure.message().find("crop row 5 "), std::string::npos) << failure.message();
        // The trailing space in the search text keeps crop row 5 apart from a number such as 50.
        EXPECT_EQ(test_support::count_occurrences(reports, "crop row 5 "), 1U) << reports;
        EXPECT_EQ(test_support::count_occurrences(reports, "crop row 40 "), 1U) << reports;
    }
    // The workers have to end on the failing path too, so the count returns to the one taken
    // before the call.
    EXPECT_EQ(test_support::settled_thread_count(threads_before), threads_before);
}

}  // namespace
