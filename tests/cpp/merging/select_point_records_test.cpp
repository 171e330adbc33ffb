/*
 * Checks which records merging::select_point_records picks from a table for a pair of keys, and
 * when it fails. The tests call it through a local helper that converts both keys, so the keys and
 * the table's first two columns are compared as converted integers. Expected records are listed in
 * table order, and small tables come first, then a large one in two storage layouts, then empty
 * and too narrow ones.
 */
#include "merging/select_point_records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"
#include "merging/key_conversion.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::inf;
using merge_test::nan;
using merge_test::record;
using merge_test::same_records;
using merge_test::table;

merging::point_records select(const tables::float_matrix& points_in_rows, double key_a, double key_b) {
    return merging::select_point_records(points_in_rows, merging::convert_key(key_a), merging::convert_key(key_b));
}

TEST(SelectPointRecords, SelectsByConvertedKeysInTableOrder) {
    // The keys 7.9 and 3.0 convert to 7 and 3. The record at 7.99, 3.5 therefore matches, while
    // 8.0 misses on the first key and 2.0 on the second.
    const std::vector<record> points = {
        {7.0, 3.0, 1, 1}, {7.5, 3.9, 2, 2}, {8.0, 3.0, 3, 3}, {7.2, 2.0, 4, 4}, {7.99, 3.5, 5, -0.0},
    };
    EXPECT_TRUE(same_records(select(table(points), 7.9, 3.0), {points[0], points[1], points[4]}));
}

TEST(SelectPointRecords, NegativeAndNanKeysAllMeanZero) {
    // The key -2.5 converts to 0, as do 0.7, -4.0, NaN and -0.0 in the first column; 1.0 converts
    // to 1 and is left out.
    const std::vector<record> points = {
        {0.0, 1, 1, 1}, {0.7, 1, 2, 2}, {-4.0, 1, 3, 3}, {nan, 1, 4, 4}, {1.0, 1, 5, 5}, {-0.0, 1, 6, 6},
    };
    EXPECT_TRUE(same_records(select(table(points), -2.5, 1.0), {points[0], points[1], points[2], points[3], points[5]}));
}

TEST(SelectPointRecords, KeysFromTwoToTheSixtyFourUpMatchOneAnother) {
    // The third record's key is 2^64 - 2048, the largest double below 2^64. It keeps its own
    // value, so it must not match the infinite key.
    const std::vector<record> points = {
        {18446744073709551616.0, inf, 1, 1}, {1e20, 1e300, 2, 2}, {18446744073709549568.0, inf, 3, 3},
    };
    EXPECT_TRUE(same_records(select(table(points), inf, 1e25), {points[0], points[1]}));
}

TEST(SelectPointRecords, CopiesEveryColumnWhateverTheStorageOrder) {
    const std::vector<record> points = {{1, 2, 3, 4, nan, -0.0}, {1, 3, 0, 0, 0, 0}, {1, 2, -nan, 0.0, 9, 8}};
    EXPECT_TRUE(same_records(select(merge_test::reversed_column_major(6, points), 1, 2), {points[0], points[2]}));
}

// Enough records for the scan's groups and chunks: every fifth record of a
// crop row, among records of neighbouring keys, fractional and special ones.
TEST(SelectPointRecords, SelectsInTableOrderFromLargeTablesInEveryLayout) {
    // The two lists repeat every ten points, and positions 0, 1, 6 and 8 convert to 7 and 3. That
    // makes 2002 expected records out of 5003, and the last two columns carry the point number so
    // that a swapped or repeated record shows.
    const double key_a_values[] = {7.0, 7.5, 6.99, 8.0, nan, -0.0, 7.999, 1e300, 7.0, 3.0};
    const double key_b_values[] = {3.0, 3.25, 2.0, 3.0, 4.0};
    std::vector<record> points;
    std::vector<record> expected;
    for (std::size_t point = 0; point < 5003; ++point) {
        const record values = {key_a_values[point % 10], key_b_values[point % 5], static_cast<double>(point),
                               -static_cast<double>(point)};
        points.push_back(values);
        if (merging::convert_key(values[0]) == 7 && merging::convert_key(values[1]) == 3) expected.push_back(values);
    }
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(same_records(select(table(points), 7.2, 3.9), expected));
    EXPECT_TRUE(same_records(select(merge_test::reversed_column_major(4, points), 7.2, 3.9), expected));
}

TEST(SelectPointRecords, NoRecordSelectedIsNoFailure) {
    EXPECT_TRUE(select(table(4, {}), 1, 2).empty());
    EXPECT_TRUE(select(merge_test::records_without_columns(0), 1, 2).empty());
    EXPECT_TRUE(select(table({{5, 2, 0, 0}}), 1, 2).empty());
}

// `records` one-column records of which only the one at `matching` holds key_a 1.
std::vector<record> one_column(std::size_t records, std::size_t matching) {
    std::vector<record> column(records, record{5.0});
    // An index at or past the end, such as 40 of 40, leaves a column without a match.
    if (matching < records) column[matching] = {1.5};
    return column;
}

struct short_table_case {
    const char* name;
    tables::float_matrix points_in_rows;
    failure_kind expected;
    const char* detail;
};

TEST(SelectPointRecords, ShortTablesFailOnlyWhereAColumnIsRead) {
    // The second column is read just for records whose first key matches, so a one-column table
    // fails at index 1 after a match and passes without one.
    short_table_case cases[] = {
        {"no columns", merge_test::records_without_columns(3), failure_kind::index_out_of_bounds,
         "index 0 of a dimension of size 0"},
        {"one column, key_a matches", table(1, {{4}, {1}, {1}}), failure_kind::index_out_of_bounds,
         "index 1 of a dimension of size 1"},
        {"one column, no key_a matches", table(1, {{4}, {5}}), failure_kind::none, ""},
        {"one column, key_a matches past the first groups", table(1, one_column(40, 29)),
         failure_kind::index_out_of_bounds, "index 1 of a dimension of size 1"},
        {"one column of many records, no key_a matches", table(1, one_column(40, 40)), failure_kind::none, ""},
        // Columns 2 and 3 are read by the keep rule, not by the selection.
        {"two columns", table(2, {{1, 2}}), failure_kind::none, ""},
    };
    for (short_table_case& c : cases) {
        const merge_test::outcome outcome = merge_test::run([&] { select(c.points_in_rows, 1, 2); });
        EXPECT_EQ(outcome.kind, c.expected) << c.name << ": " << outcome.message;
        // An empty detail is found in any message, so for cases without a failure the check on the
        // kind decides.
        EXPECT_NE(outcome.message.find(c.detail), std::string::npos) << c.name << ": " << outcome.message;
    }
}

}  // namespace
