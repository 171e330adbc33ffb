/*
 * Checks two lookups that find a row record by a pair of keys, key_a in column 0 and key_b in
 * column 4. The crop row lookup compares keys after conversion to unsigned integers, while the
 * connected row lookup compares the doubles themselves, so the same table gives different answers
 * to the two. Both return the index of the first match, or nullopt when no record fits. The last
 * two tests run both lookups on another storage layout and on tables too short to hold column 4.
 */
#include "merging/find_row_information_record.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"
#include "merging/key_conversion.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::nan;
using merge_test::record;
using merge_test::row_information_record;
using merge_test::table;

// Converts the keys here so that the tests can pass plain doubles to both lookups; the connected
// row lookup takes its keys unconverted.
std::optional<std::size_t> crop_row(const tables::float_matrix& row_information, double key_a, double key_b) {
    return merging::find_crop_row_record(row_information, merging::convert_key(key_a), merging::convert_key(key_b));
}

// The trailing number is the index a lookup returns. Records 0 and 5 both convert to (12, 4), but
// only record 5 equals it exactly.
const std::vector<record> rows = {
    row_information_record(12.4, 4.0, {0, 0, 0, 0, 0, 0}),    // 0
    row_information_record(-0.0, 5.0, {0, 0, 0, 0, 0, 0}),     // 1
    row_information_record(7.2, 3.5, {1, 1, 1, 1, 1, 1}),      // 2
    row_information_record(7.9, 3.0, {2, 2, 2, 2, 2, 2}),      // 3: matches like 2
    row_information_record(9.0, nan, {0, 0, 0, 0, 0, 0}),      // 4
    row_information_record(12.0, 4.0, {0, 0, 0, 0, 0, 0}),     // 5
    row_information_record(nan, 6.0, {0, 0, 0, 0, 0, 0}),      // 6
};

TEST(FindCropRowRecord, MatchesBothKeysByConversionFirstRecordWins) {
    const tables::float_matrix row_information = table(rows);
    EXPECT_EQ(crop_row(row_information, 7.9, 3.0), 2u);
    EXPECT_EQ(crop_row(row_information, 7.0, 3.99), 2u);
    EXPECT_EQ(crop_row(row_information, 12.0, 4.0), 0u);  // 12.4 converts to 12
    EXPECT_EQ(crop_row(row_information, 9.0, 0.0), 4u);   // a NaN key_b is 0
    EXPECT_EQ(crop_row(row_information, 0.3, 5.0), 1u);
    EXPECT_EQ(crop_row(row_information, -1.0, 6.0), 6u);  // a NaN key_a is 0 as well
    // Both keys must match in one record: 2 and 3 have key_a 7 but key_b 3, and 0 and 5 have key_b
    // 4 but key_a 12.
    EXPECT_EQ(crop_row(row_information, 7.0, 4.0), std::nullopt);
}

TEST(FindConnectedRowRecord, MatchesBothKeysByExactEquality) {
    const tables::float_matrix row_information = table(rows);
    EXPECT_EQ(merging::find_connected_row_record(row_information, 12.0, 4.0), 5u);  // not 12.4
    EXPECT_EQ(merging::find_connected_row_record(row_information, 12.4, 4.0), 0u);
    EXPECT_EQ(merging::find_connected_row_record(row_information, 0.0, 5.0), 1u);  // -0.0 equals +0.0
    EXPECT_EQ(merging::find_connected_row_record(row_information, 7.2, 3.5), 2u);
    // Record 3 has key_b 3.0 but key_a 7.9, which matches 7.0 only after conversion.
    EXPECT_EQ(merging::find_connected_row_record(row_information, 7.0, 3.0), std::nullopt);
    // NaN is unequal to itself, so records 4 and 6 can't be found by equality, even with the very
    // keys they hold.
    EXPECT_EQ(merging::find_connected_row_record(row_information, 9.0, nan), std::nullopt);
    EXPECT_EQ(merging::find_connected_row_record(row_information, 9.0, 0.0), std::nullopt);
    EXPECT_EQ(merging::find_connected_row_record(row_information, nan, 6.0), std::nullopt);
}

TEST(FindRowInformationRecord, ReadsByIndexWhateverTheStorageOrder) {
    const tables::float_matrix row_information = merge_test::reversed_column_major(11, rows);
    EXPECT_EQ(crop_row(row_information, 7.9, 3.0), 2u);
    EXPECT_EQ(merging::find_connected_row_record(row_information, 12.0, 4.0), 5u);
}

struct short_table_case {
    const char* name;
    tables::float_matrix row_information;
    failure_kind expected;  // none: found nothing, without a failure
};

TEST(FindRowInformationRecord, ShortTablesFailOnlyWhereColumnFourIsRead) {
    // Both lookups seek (1, 2). Column 4 is read only after column 0 has matched, so a record
    // starting with 5 passes in a four-column table, while one starting with 1 fails.
    short_table_case cases[] = {
        {"no records", table(11, {}), failure_kind::none},
        {"no columns", merge_test::records_without_columns(2), failure_kind::index_out_of_bounds},
        {"four columns, key_a matches", table(4, {{5, 0, 0, 0}, {1, 0, 0, 0}}), failure_kind::index_out_of_bounds},
        {"one column, key_a matches", table(1, {{1}}), failure_kind::index_out_of_bounds},
        {"four columns, no key_a matches", table(4, {{5, 0, 0, 0}}), failure_kind::none},
    };
    for (short_table_case& c : cases) {
        std::optional<std::size_t> found;
        const merge_test::outcome by_conversion = merge_test::run([&] { found = crop_row(c.row_information, 1, 2); });
        EXPECT_EQ(by_conversion.kind, c.expected) << c.name << ": " << by_conversion.message;
        EXPECT_EQ(found, std::nullopt) << c.name;
        const merge_test::outcome exact =
            merge_test::run([&] { found = merging::find_connected_row_record(c.row_information, 1, 2); });
        EXPECT_EQ(exact.kind, c.expected) << c.name << ": " << exact.message;
        EXPECT_EQ(found, std::nullopt) << c.name;
    }
}

}  // namespace
