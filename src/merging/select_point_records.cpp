#include "merging/select_point_records.hpp"

#include <cstddef>

#include "merging/key_conversion.hpp"

namespace merging {
namespace {

// A table too narrow for key_b fails at its first record whose key_a matches;
// without such a record nothing is selected.
void fail_at_first_key_a_match(const common::float_matrix& points_in_rows,
                               common::float_matrix::column_view key_a_column, std::uint64_t key_a) {
    for (std::size_t record = 0; record < points_in_rows.records(); ++record)
        if (convert_key(key_a_column[record]) == key_a) points_in_rows.require_column(1);
}

}  // namespace

point_records select_point_records(const common::float_matrix& points_in_rows, std::uint64_t key_a,
                                   std::uint64_t key_b) {
    point_records selected;
    const std::size_t records = points_in_rows.records();
    if (records == 0) return selected;
    const common::float_matrix::column_view key_a_column = points_in_rows.column(0);
    if (points_in_rows.columns() < 2) {
        fail_at_first_key_a_match(points_in_rows, key_a_column, key_a);
        return selected;
    }
    const common::float_matrix::column_view key_b_column = points_in_rows.column(1);

    // The hot loop of the merge: both key columns are proven to exist, so the
    // reads are unchecked; every record is visited, column 1 only where column
    // 0 matched, and only a selected record costs an allocation.
    for (std::size_t record = 0; record < records; ++record) {
        if (convert_key(key_a_column[record]) != key_a) continue;
        if (convert_key(key_b_column[record]) != key_b) continue;
        append_record(selected, points_in_rows.copy_record(record));
    }
    return selected;
}

}  // namespace merging
