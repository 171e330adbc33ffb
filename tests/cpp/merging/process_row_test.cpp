/*
 * Calls process_row on single crop rows and checks what it acts on: the gathered list, its lock
 * and the progress display. The tests pin down the order of a call: a missing row information
 * record fails it before the lock is taken, the records are then published under the lock, and the
 * display advances last, so a failing call leaves list and display as they were. Most tests work
 * on the small input in merge_call; the last one shares a single context among four threads.
 */
#include "merging/process_row.hpp"

#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::nan;
using merge_test::record;
using merge_test::row_information_record;
using merge_test::same_records;
using merge_test::table;

// Crop rows 0 and 2 have the keys (1, 2) and no connected rows; crop row 1 names a
// connected row without a record; crop row 3 has the keys (5, 6) and no point records.
struct merge_call {
    // The keys 1.5 and 2.5 of crop row 2 count as 1 and 2, with the fraction dropped, so the tests
    // expect the same point records for it as for crop row 0.
    tables::float_matrix connected_crop_rows =
        table({{0, 1, 2, nan, 0}, {0, 1, 2, 30, 30}, {0, 1.5, 2.5, nan, 0}, {0, 5, 6, nan, 0}});
    tables::float_matrix points_in_rows = table({{1, 2, 10, 10}, {3, 4, 0, 0}, {1, 2, 20, 20}});
    tables::float_matrix row_information = table({row_information_record(1, 2, {0, 0, 1, 1, 2, 2}),
                                                  row_information_record(5, 6, {0, 0, 1, 1, 2, 2})});
    // Members are initialised in declaration order, so progress has to stay below
    // connected_crop_rows, and context below the five members it is built from.
    merging::merged_points merged;
    progress::progress_display progress{connected_crop_rows.records()};
    merging::merge_context context{connected_crop_rows, points_in_rows, row_information, 0.5, merged, progress};

    // Moves the records out of merged, so a test calls this once, as its last step.
    std::vector<tables::float_vector> gathered() { return std::move(merged).take(); }
};

TEST(ProcessRow, AppendsTheSurvivorsInOrderAndAdvancesTheDisplay) {
    merge_call call;
    merging::process_row(call.context, 0);
    EXPECT_EQ(call.progress.position(), 1u);
    merging::process_row(call.context, 2);  // the same keys again: its own copies
    EXPECT_EQ(call.progress.position(), 2u);
    EXPECT_TRUE(same_records(call.gathered(),
                             {{1, 2, 10, 10}, {1, 2, 20, 20}, {1, 2, 10, 10}, {1, 2, 20, 20}}));
}

TEST(ProcessRow, ACropRowWithoutPointsStillAdvancesTheDisplay) {
    merge_call call;
    // Crop row 3 has row information but no points: that is a success with nothing to append,
    // unlike crop row 1, whose missing record is a failure.
    merging::process_row(call.context, 3);
    EXPECT_EQ(call.progress.position(), 1u);
    EXPECT_TRUE(call.gathered().empty());
}

TEST(ProcessRow, AFailingCropRowPublishesNothingAndLeavesTheListUsable) {
    merge_call call;
    EXPECT_EQ(merge_test::run([&] { merging::process_row(call.context, 1); }).kind,
              failure_kind::row_information_not_found);
    EXPECT_EQ(call.progress.position(), 0u);
    merging::process_row(call.context, 0);
    EXPECT_EQ(call.progress.position(), 1u);
    EXPECT_TRUE(same_records(call.gathered(), {{1, 2, 10, 10}, {1, 2, 20, 20}}));
}

TEST(ProcessRow, APoisonedLockFailsThePublishing) {
    merge_call call;
    merging::process_row(call.context, 0);
    // A failure that leaves while the lock is held poisons it.
    try {
        // The guard is destroyed while the exception is unwinding the stack, and that is what sets
        // the poison; a guard that leaves its scope normally keeps the lock usable.
        merging::merged_points::guard guard = call.merged.lock();
        throw std::runtime_error("failure while holding the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(merge_test::run([&] { merging::process_row(call.context, 0); }).kind, failure_kind::lock_poisoned);
    // The failing attempt let the lock go again, and the poison stays for every later attempt.
    EXPECT_EQ(merge_test::run([&] { merging::process_row(call.context, 2); }).kind, failure_kind::lock_poisoned);
    // The position still counts just the first call, because the display advances after
    // publishing. Taking the list works in spite of the poison.
    EXPECT_EQ(call.progress.position(), 1u);
    // Records gathered before the failure stay as they are.
    EXPECT_TRUE(same_records(call.gathered(), {{1, 2, 10, 10}, {1, 2, 20, 20}}));
}

TEST(ProcessRow, AFailureBeforeTheLockLeavesItUnpoisoned) {
    merge_call call;
    merge_test::run([&] { merging::process_row(call.context, 1); });
    { merging::merged_points::guard guard = call.merged.lock(); }
    merging::process_row(call.context, 0);
    EXPECT_EQ(call.progress.position(), 1u);
}

TEST(ProcessRow, RecordsOfOneCropRowStandTogetherWhenWorkersPublishAtOnce) {
    // 400 crop rows over five keys; each key has three point records, with x 10, 20, 30.
    constexpr std::size_t crop_rows = 400, keys = 5, workers = 4;
    std::vector<record> connections, point_records, information;
    for (std::size_t row = 0; row < crop_rows; ++row) connections.push_back({0, double(row % keys), 1, nan});
    for (std::size_t x = 10; x <= 30; x += 10)
        for (std::size_t key = 0; key < keys; ++key) point_records.push_back({double(key), 1, double(x), 0});
    for (std::size_t key = 0; key < keys; ++key) information.push_back({double(key), 0, 0, 0, 1});
    const tables::float_matrix connected_crop_rows = table(connections);
    const tables::float_matrix points_in_rows = table(point_records);
    const tables::float_matrix row_information = table(information);
    merging::merged_points merged;
    progress::progress_display progress(crop_rows);
    const merging::merge_context context{connected_crop_rows, points_in_rows, row_information, 0.5, merged, progress};

    // Worker 1 takes crop rows 1, 5, 9 and so on up to 397, so no crop row is processed twice.
    // `worker` is captured by value because the loop variable changes while the threads run.
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker)
        threads.emplace_back([&, worker] {
            for (std::size_t row = worker; row < crop_rows; row += workers) merging::process_row(context, row);
        });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(progress.position(), crop_rows);
    const std::vector<tables::float_vector> gathered = std::move(merged).take();
    ASSERT_EQ(gathered.size(), 3 * crop_rows);
    // Comparing keys alone would miss a mix of two crop rows that share a key; their x values
    // would then run, say, 10, 10, 20 and fail the second check.
    for (std::size_t first = 0; first < gathered.size(); first += 3)
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gathered[first + i][0], gathered[first][0]) << "record " << first + i;
            EXPECT_EQ(gathered[first + i][2], 10.0 * double(i + 1)) << "record " << first + i;
        }
}

}  // namespace
