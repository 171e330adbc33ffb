/*
 * Checks the whole merge of one crop row with the rows connected to it. The points whose keys
 * convert to those of the crop row are selected, and the crop row's own record is looked up by
 * conversion. Then each connected pair is looked up by exact equality, and the anchors of both
 * records give a centre that decides which of the remaining points are kept. Small shared tables
 * with hand-computed geometry serve most tests. The table of failures at the end pins the order in
 * which the inputs are read, since the first failing check is the one reported.
 */
#include "merging/merge_points_removing_overlap.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::inf;
using merge_test::nan;
using merge_test::record;
using merge_test::row_information_record;
using merge_test::same_records;
using merge_test::table;

// A crop row with the keys (7.9, 3.0), converted (7, 3), and one connected row (12.0, 4.0).
const record crop_row = {0, 7.9, 3.0, 12.0, 4.0, nan, 0, 0, 0, 0, 0};

// Selected: key_a 7 and key_b 3 by conversion. Columns 2 and 3 hold x and y.
const record kept_far = {7.0, 3.0, 5, 5, -0.0};
const record removed_between = {7.5, 3.9, 1, 1, 1};
// The bound is centre 2 minus tolerance 0.5, and equality keeps the point.
const record kept_on_bound = {7.0, 3.0, 1.5, 1.5, nan};
// Already past near_point (0, 0), but by less than the tolerance: -0.2 is above -0.5, so it goes.
const record removed_near = {7.9, 3.2, -0.2, -0.2, 2};
const record kept_beyond_near = {7.0, 3.0, -1, -1, 3};
// x reaches the bound 1.5 but y does not; both axes must satisfy the same half of the rule.
const record removed_one_axis = {7.0, 3.0, 1.5, 0, 4};
// This record and the next lie at (5, 5), where the keep rule would spare them, so only the key
// selection can leave them out.
const record other_key_a = {8.0, 3.0, 5, 5, 5};
const record other_key_b = {7.2, 2.0, 5, 5, 6};

// Kept, removed and unselected records alternate, so a result in any order but the table's is
// noticed.
const std::vector<record> points = {kept_far,    removed_between,  other_key_a,      kept_on_bound,
                                    removed_near, kept_beyond_near, removed_one_axis, other_key_b};

// The crop row's anchors and the connected row's give far_point (10, 10),
// near_point (0, 0) and connected_near_point (2, 6): midpoint (1, 3) and
// centre (2, 2), so tolerance 0.5 keeps (x >= 1.5 and y >= 1.5) or (x <= -0.5 and y <= -0.5).
const record crop_row_information = row_information_record(7.2, 3.5, {10, 10, 0, 0, 5, 5});
// The anchor (-20, -20) settles the furthest pair: it is about 42.4 from the crop row's (10, 10),
// more than any other two anchors of the two records. The remaining first anchors, (0, 0) and (2,
// 6), become the near points.
const record connected_row_information = row_information_record(12.0, 4.0, {2, 6, -20, -20, 1, 1});
// 12.4 converts to 12 but is not equal to 12.0.
const record near_miss_information = row_information_record(12.4, 4.0, {nan, nan, nan, nan, nan, nan});

// The near miss comes first, so a connected row lookup by conversion would stop at it and bring in
// its NaN anchors.
const std::vector<record> row_information = {near_miss_information, crop_row_information, connected_row_information};

// Every record cut or padded to `columns`.
std::vector<record> resized(std::vector<record> records, std::size_t columns, double fill = 0.0) {
    // fill reaches only the columns that are added; a shorter width just drops the tail.
    for (record& values : records) values.resize(columns, fill);
    return records;
}
// Works on its own copy, so the shared constant passed in stays as it was, and at() throws if the
// column does not exist.
record with(record values, std::size_t column, double value) {
    values.at(column) = value;
    return values;
}

// Merges record 0 of connected_crop_rows, which is why the expected messages speak of crop row 0.
merging::point_records merge(const tables::float_matrix& connected_crop_rows,
                             const tables::float_matrix& points_in_rows,
                             const tables::float_matrix& row_information_table, double tolerance = 0.5) {
    return merging::merge_points_removing_overlap(merging::connection_record(connected_crop_rows, 0),
                                                  points_in_rows, row_information_table, tolerance);
}

// Takes the shared points and row_information, so a test needs to spell out only the connections
// and the tolerance.
merging::point_records merge(const std::vector<record>& connected_crop_rows, double tolerance = 0.5) {
    return merge(table(connected_crop_rows), table(points), table(row_information), tolerance);
}

TEST(MergePointsRemovingOverlap, DropsThePointsPastTheCentreOfTheOverlap) {
    EXPECT_TRUE(same_records(merge({crop_row}), {kept_far, kept_on_bound, kept_beyond_near}));
}

TEST(MergePointsRemovingOverlap, KeepsTheSelectedRecordsInTableOrderWhenNothingIsPast) {
    // The distances here are finite and so below an infinite tolerance, which keeps all six
    // selected points. The two records with other keys stay out, as selection does not depend on
    // the tolerance.
    EXPECT_TRUE(same_records(merge({crop_row}, inf), {kept_far, removed_between, kept_on_bound, removed_near,
                                                      kept_beyond_near, removed_one_axis}));
}

TEST(MergePointsRemovingOverlap, ReadsTablesByIndexWhateverTheirStorageOrder) {
    const merging::point_records merged =
        merge(merge_test::reversed_column_major(11, {crop_row, crop_row}), merge_test::reversed_column_major(5, points),
              merge_test::reversed_column_major(11, row_information));
    EXPECT_TRUE(same_records(merged, {kept_far, kept_on_bound, kept_beyond_near}));
}

TEST(MergePointsRemovingOverlap, WithoutConnectedRowsTheSelectionIsTheResult) {
    // Four columns of connected_crop_rows and five of row_information are enough.
    const merging::point_records merged =
        merge(table({{0, 7.9, 3.0, nan}}), table(points), table(resized(row_information, 5)));
    EXPECT_TRUE(same_records(merged, {kept_far, removed_between, kept_on_bound, removed_near, kept_beyond_near,
                                      removed_one_axis}));
}

TEST(MergePointsRemovingOverlap, TheFirstNanFirstKeyEndsTheListOfConnectedRows) {
    // Pairs 2 and 3 name rows without records; they are not read.
    const record one_connected = {0, 7.9, 3.0, 12.0, 4.0, nan, 99, 98, 97, 96, 95};
    EXPECT_TRUE(same_records(merge({one_connected}), {kept_far, kept_on_bound, kept_beyond_near}));
    // A NaN second key is not the end of the list: it finds no record.
    EXPECT_EQ(merge_test::run([] { merge({{0, 7.9, 3.0, 12.0, nan, nan, 0, 0, 0, 0, 0}}); }).kind,
              failure_kind::row_information_not_found);
}

TEST(MergePointsRemovingOverlap, AtMostFourConnectedRowsColumnElevenOnIgnored) {
    // The same connected row four times; columns 11 and 12 name a row without a record.
    const record four_connected = {0, 7.9, 3.0, 12.0, 4.0, 12.0, 4.0, 12.0, 4.0, 12.0, 4.0, 99, 99};
    // Pairs take columns 3 to 10. Applying the same rule again to its own survivors removes
    // nothing more, so four passes give the result of one.
    EXPECT_TRUE(same_records(merge({four_connected}), {kept_far, kept_on_bound, kept_beyond_near}));
    // The fourth pair is read: naming a row without a record fails.
    const record fourth_missing = {0, 7.9, 3.0, 12.0, 4.0, 12.0, 4.0, 12.0, 4.0, 99, 4.0, 12.0, 4.0};
    EXPECT_EQ(merge_test::run([&] { merge({fourth_missing}); }).kind, failure_kind::row_information_not_found);
}

TEST(MergePointsRemovingOverlap, EachConnectedRowWorksOnTheSurvivorsOfThePreviousOne) {
    // Against (20, 4) the furthest pair gives far_point (0, 0), near_point (10, 10) and
    // connected_near_point (-2, -6): centre (3, 3), which keeps (x <= 3.5 and y <= 3.5) or
    // (x >= 10.5 and y >= 10.5). Alone it keeps all but (5, 5).
    const record second_connected_information = row_information_record(20.0, 4.0, {-2, -6, 20, 20, -1, -1});
    const tables::float_matrix info =
        table({crop_row_information, connected_row_information, second_connected_information});
    const record only_second = {0, 7.9, 3.0, 20.0, 4.0, nan, 0, 0, 0, 0, 0};
    EXPECT_TRUE(same_records(merge(table({only_second}), table(points), info),
                             {removed_between, kept_on_bound, removed_near, kept_beyond_near, removed_one_axis}));
    // The first pass leaves (5, 5), (1.5, 1.5) and (-1, -1). The second drops (5, 5), which is
    // above 3.5 and below 10.5. Starting each pass from the full selection would bring removed
    // points back.
    const record both = {0, 7.9, 3.0, 12.0, 4.0, 20.0, 4.0, nan, 0, 0, 0};
    EXPECT_TRUE(same_records(merge(table({both}), table(points), info), {kept_on_bound, kept_beyond_near}));
}

TEST(MergePointsRemovingOverlap, TheFirstMatchingRecordIsUsed) {
    // Later duplicates carry NaN anchors, which would give another result.
    const record nan_anchors_crop = row_information_record(7.0, 3.0, {nan, nan, nan, nan, nan, nan});
    const record nan_anchors_connected = row_information_record(12.0, 4.0, {nan, nan, nan, nan, nan, nan});
    const tables::float_matrix info =
        table({crop_row_information, nan_anchors_crop, connected_row_information, nan_anchors_connected});
    EXPECT_TRUE(same_records(merge(table({crop_row}), table(points), info), {kept_far, kept_on_bound, kept_beyond_near}));
}

TEST(MergePointsRemovingOverlap, AnEmptySelectionStillLooksUpEveryConnectedRow) {
    EXPECT_TRUE(merge(table({crop_row}), table(5, {}), table(row_information)).empty());
    // The table holds (12.4, 4), not (12, 4), so the lookup must fail although there is no point
    // to remove.
    const merge_test::outcome missing = merge_test::run(
        [] { merge(table({crop_row}), table(5, {}), table({crop_row_information, near_miss_information})); });
    EXPECT_EQ(missing.kind, failure_kind::row_information_not_found) << missing.message;
    // The geometry still runs too, with its failure.
    const merge_test::outcome shape =
        merge_test::run([] { merge(table({crop_row}), table(5, {}), table(resized(row_information, 10))); });
    EXPECT_EQ(shape.kind, failure_kind::incompatible_shape) << shape.message;
}

TEST(MergePointsRemovingOverlap, ACropRowConnectedToItselfIsMergedAgainstItsOwnRecord) {
    // Against itself the furthest pair is (0, 1): far_point (10, 10), near_point (0, 0),
    // connected_near_point (10, 10), midpoint and centre (5, 5): tolerance 0.5 keeps
    // (x >= 4.5 and y >= 4.5) or (x <= -0.5 and y <= -0.5).
    const record own_information = row_information_record(7.0, 3.0, {10, 10, 0, 0, 5, 5});
    // Whole-number keys satisfy both lookups: the crop row finds the record by conversion, and the
    // connected pair finds the same one by equality.
    const record self_connected = {0, 7.0, 3.0, 7.0, 3.0, nan, 0, 0, 0, 0, 0};
    EXPECT_TRUE(same_records(merge(table({self_connected}), table(points), table({own_information})),
                             {kept_far, kept_beyond_near}));
    // The connected pair is looked up by exact equality: keys that find the
    // crop row's own record only by conversion do not find it again.
    const record converted_only = {0, 7.9, 3.0, 7.9, 3.0, nan, 0, 0, 0, 0, 0};
    const merge_test::outcome outcome =
        merge_test::run([&] { merge(table({converted_only}), table(points), table({crop_row_information})); });
    EXPECT_EQ(outcome.kind, failure_kind::row_information_not_found) << outcome.message;
}

// Anchors 2e160 away: the furthest distance and d both overflow to +infinity,
// so d < tol fails even for tol 1e300 and case 4 decides, with the centre at
// (1e160, 1e160) beyond near_point (0, 0). A scaled hypotenuse (d about
// 1.4e160) would take case 1 and keep every point.
TEST(MergePointsRemovingOverlap, ADistanceThatOverflowsToInfinityIsNeverBelowTheTolerance) {
    const record crop = {0, 1, 1, 2, 2, nan, 0, 0, 0, 0, 0};
    const tables::float_matrix info = table({row_information_record(1, 1, {1, 1, 0, 0, 0.5, 0.5}),
                                             row_information_record(2, 2, {2e160, 2e160, 2e160, 2e160, 2e160, 2e160})});
    // With tolerance 1e300 the bounds are about -1e300. x is below the lower limit of the first
    // half, and y = 5 is too large for the second, so the point is dropped. Four columns suffice
    // because the keep rule reads no further than column 3.
    const record far_behind = {1, 1, -1e301, 5};
    const record beyond_centre = {1, 1, 2e160, 2e160};
    EXPECT_TRUE(same_records(merge(table({crop}), table({far_behind, beyond_centre}), info, 1e300), {beyond_centre}));
}

// Each case owns its three tables and is run with the default tolerance. Where two tables are
// faulty, expected and detail name the failure that must come first.
struct failure_case {
    const char* name;
    tables::float_matrix connected_crop_rows;
    tables::float_matrix points_in_rows;
    tables::float_matrix row_information;
    failure_kind expected;
    std::string detail;  // a part of the message that tells which check failed
};

std::vector<failure_case> failure_cases() {
    std::vector<failure_case> cases;
    // Takes the tables by value and moves them into the case, so callers can build them in place.
    const auto add = [&](const char* name, tables::float_matrix connected, tables::float_matrix point_table,
                         tables::float_matrix info, failure_kind expected, std::string detail) {
        cases.push_back({name, std::move(connected), std::move(point_table), std::move(info), expected,
                         std::move(detail)});
    };
    // Builds the part of the message that names the failed read: oob(2, 2) gives "index 2 of a
    // dimension of size 2".
    const auto oob = [](std::size_t index, std::size_t size) {
        return "index " + std::to_string(index) + " of a dimension of size " + std::to_string(size);
    };

    // connected_crop_rows, in the order its columns are read.
    add("crop row keys: two columns", table({{0, 7.9}}), table(points), table(row_information),
        failure_kind::index_out_of_bounds, oob(2, 2));
    // Columns 1 and 2 hold the crop row's keys and its record is found, so the first read to fail
    // is that of pair 0.
    add("three columns: fails on column 3", table({{0, 7.9, 3.0}}), table(points), table(row_information),
        failure_kind::index_out_of_bounds, oob(3, 3));
    add("three columns, crop record missing: the lookup comes first", table({{0, 7.9, 3.0}}), table(points),
        table({connected_row_information}), failure_kind::row_information_not_found, "crop row 0");
    // The connected record is absent as well, but the pair must be complete before it can be
    // looked up.
    add("pair 0 without its second key", table({{0, 7.9, 3.0, 12.0}}), table(points), table({crop_row_information}),
        failure_kind::index_out_of_bounds, oob(4, 4));
    // Pair 0 is complete and merges normally. Column 5 then holds a number, so the second key in
    // column 6 is needed.
    add("six columns, pair 1 without its second key", table({{0, 7.9, 3.0, 12.0, 4.0, 12.0}}), table(points),
        table(row_information), failure_kind::index_out_of_bounds, oob(6, 6));
    // Same width as the case before, but NaN in column 5 ends the list before column 6 is touched.
    add("six columns, pair 1 NaN", table({{0, 7.9, 3.0, 12.0, 4.0, nan}}), table(points), table(row_information),
        failure_kind::none, "");

    // points_in_rows.
    add("points without columns", table({crop_row}), merge_test::records_without_columns(2), table(row_information),
        failure_kind::index_out_of_bounds, oob(0, 0));
    add("connected_crop_rows before points_in_rows", table({{0, 7.9}}), merge_test::records_without_columns(2),
        table(row_information), failure_kind::index_out_of_bounds, oob(2, 2));
    // 8.0 does not match, but 7.5 converts to 7, so key_b in column 1 is read for the second
    // record.
    add("points of one column, key_a matches", table({crop_row}), table(1, {{8.0}, {7.5}}), table(row_information),
        failure_kind::index_out_of_bounds, oob(1, 1));
    add("points of one column, no key_a matches", table({crop_row}), table(1, {{8.0}}), table(row_information),
        failure_kind::none, "");
    add("points of three columns fail at the keep rule", table({crop_row}), table(resized(points, 3)),
        table(row_information), failure_kind::index_out_of_bounds, oob(3, 3));
    // Two columns are enough to select by keys. The keep rule then reports column 3, not 2, so y
    // is the first coordinate whose absence is noticed.
    add("points of two columns fail at the keep rule", table({crop_row}), table(resized(points, 2)),
        table(row_information), failure_kind::index_out_of_bounds, oob(3, 2));
    // With an empty selection the keep rule has no point to read, so the missing y column does no
    // harm.
    add("points of three columns, nothing selected", table({crop_row}), table(resized({other_key_a}, 3)),
        table(row_information), failure_kind::none, "");
    add("points of three columns, no connected row", table({{0, 7.9, 3.0, nan}}), table(resized(points, 3)),
        table(row_information), failure_kind::none, "");
    add("points before row_information", table({crop_row}), merge_test::records_without_columns(1), table(11, {}),
        failure_kind::index_out_of_bounds, oob(0, 0));

    // row_information: the crop row's lookup.
    add("row_information without records", table({crop_row}), table(points), table(11, {}),
        failure_kind::row_information_not_found, "crop row 0 with the keys (7, 3)");
    add("row_information without columns", table({crop_row}), table(points), merge_test::records_without_columns(3),
        failure_kind::index_out_of_bounds, oob(0, 0));
    // The first record, 12.4, does not match key_a and is passed over; 7.2 converts to 7, and only
    // then is column 4 read.
    add("four columns, key_a matches", table({crop_row}), table(points), table(resized(row_information, 4)),
        failure_kind::index_out_of_bounds, oob(4, 4));
    // No record here has a key_a of 7, so the narrow table shows up as a missing record, not as a
    // bad index.
    add("four columns, no key_a matches", table({crop_row}), table(points),
        table(resized({connected_row_information}, 4)), failure_kind::row_information_not_found, "crop row 0");
    add("crop row's record missing", table({crop_row}), table(points),
        table({connected_row_information, near_miss_information}), failure_kind::row_information_not_found,
        "crop row 0");

    // row_information: the connected rows.
    add("connected record missing: 12.4 is not 12.0", table({crop_row}), table(points),
        table({crop_row_information, near_miss_information}), failure_kind::row_information_not_found,
        "connected row (12, 4) of crop row 0");
    // The anchors are everything from column 5 on and must be six values; ten columns leave five.
    add("ten columns: the crop row's tail", table({crop_row}), table(points), table(resized(row_information, 10)),
        failure_kind::incompatible_shape, "the crop row");
    // Extra columns are not ignored here: twelve leave seven values in the tail, which fails like
    // too few.
    add("twelve columns: the crop row's tail", table({crop_row}), table(points),
        table(resized(row_information, 12, 7.0)), failure_kind::incompatible_shape, "the crop row");
    add("five columns without connected rows", table({{0, 7.9, 3.0, nan}}), table(points),
        table(resized(row_information, 5)), failure_kind::none, "");
    add("ten columns, connected record missing: the lookup comes first", table({crop_row}), table(points),
        table(resized({crop_row_information}, 10)), failure_kind::row_information_not_found, "connected row");
    // Both tables are too narrow. The anchors are checked before the points are measured against
    // them, so row_information is reported.
    add("ten columns and points of three: the anchors come first", table({crop_row}), table(resized(points, 3)),
        table(resized(row_information, 10)), failure_kind::incompatible_shape, "incompatible shapes");
    // Changing column 5 from NaN to 13.0 makes pair 1 live, with the 0 in column 6 as its second
    // key. Pair 0 has been merged by then.
    add("second connected row missing", table({with(crop_row, 5, 13.0)}), table(points), table(row_information),
        failure_kind::row_information_not_found, "connected row (13, 0) of crop row 0");
    return cases;
}

TEST(MergePointsRemovingOverlap, ShortOrUnmatchedTablesFailWithTheFirstCheckInOrder) {
    for (failure_case& c : failure_cases()) {
        const merge_test::outcome outcome = merge_test::run(
            [&] { merge(c.connected_crop_rows, c.points_in_rows, c.row_information); });
        EXPECT_EQ(outcome.kind, c.expected) << c.name << ": got " << merge_test::name_of(outcome.kind) << ", "
                                            << outcome.message;
        // Several checks share a failure kind, so the message text is what shows that the intended
        // one fired.
        EXPECT_NE(outcome.message.find(c.detail), std::string::npos) << c.name << ": " << outcome.message;
    }
}

}  // namespace
