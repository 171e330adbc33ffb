/*
 * Runs merging::process_row on single crop rows of one small fixture and checks two shared
 * results: the merged record list and the position of the progress display. A crop row that
 * succeeds appends its records and moves the display by one, even when it has no records to
 * append. A crop row that fails changes neither.
 */
#include "merging/process_row.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::failure;
using merge_test::nan;
using merge_test::record;
using merge_test::row_information_record;
using merge_test::same_records;
using merge_test::table;

// Crop rows 0 and 2 have the keys (1, 2) and no connected rows; crop row 1 names a
// connected row without a record; crop row 3 has the keys (5, 6) and no point records.
struct merge_call {
    common::float_matrix connected_crop_rows =
        table({{0, 1, 2, nan, 0}, {0, 1, 2, 30, 30}, {0, 1.5, 2.5, nan, 0}, {0, 5, 6, nan, 0}});
    // The middle record has the keys (3, 4), which no crop row uses, so crop row 0 yields only the
    // records ending in 10, 10 and 20, 20, in table order.
    common::float_matrix points_in_rows = table({{1, 2, 10, 10}, {3, 4, 0, 0}, {1, 2, 20, 20}});
    common::float_matrix row_information = table({row_information_record(1, 2, {0, 0, 1, 1, 2, 2}),
                                                  row_information_record(5, 6, {0, 0, 1, 1, 2, 2})});
    merging::merged_points merged;
    common::progress_display progress{connected_crop_rows.records()};
    // Built from the members above, so it must stay declared after them: members are initialised
    // in declaration order.
    merging::merge_context context{connected_crop_rows, points_in_rows, row_information, 0.5, merged, progress};

    // Moves the records out of the list, so call it once, after the last process_row.
    std::vector<common::float_vector> gathered() { return std::move(merged).take(); }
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
    merging::process_row(call.context, 3);
    EXPECT_EQ(call.progress.position(), 1u);
    EXPECT_TRUE(call.gathered().empty());
}

TEST(ProcessRow, AFailingCropRowPublishesNothingAndLeavesTheListUsable) {
    merge_call call;
    EXPECT_EQ(merge_test::run([&] { merging::process_row(call.context, 1); }).kind,
              failure::row_information_not_found);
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
        // The guard is destroyed while the exception unwinds the block, which is what poisons the
        // lock.
        merging::merged_points::guard guard = call.merged.lock();
        throw std::runtime_error("failure while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // The same crop row succeeded above, so only the lock can make this call fail.
    EXPECT_EQ(merge_test::run([&] { merging::process_row(call.context, 0); }).kind, failure::lock_poisoned);
    EXPECT_EQ(call.progress.position(), 1u);
    // Records gathered before the failure stay as they are.
    EXPECT_TRUE(same_records(call.gathered(), {{1, 2, 10, 10}, {1, 2, 20, 20}}));
}

TEST(ProcessRow, AFailureBeforeTheLockLeavesItUnpoisoned) {
    merge_call call;
    merge_test::run([&] { merging::process_row(call.context, 1); });
    { merging::merged_points::guard guard = call.merged.lock(); }
    // Had the failure above poisoned the lock, this call would fail too and the position would
    // stay 0.
    merging::process_row(call.context, 0);
    EXPECT_EQ(call.progress.position(), 1u);
}

}  // namespace
