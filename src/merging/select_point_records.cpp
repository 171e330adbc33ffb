#include "merging/select_point_records.hpp"

#include <cstddef>
#include <vector>

#include "merging/column_scan.hpp"
#include "merging/key_matcher.hpp"

namespace merging {

point_records select_point_records(const tables::float_matrix& points_in_rows, std::uint64_t key_a,
                                   std::uint64_t key_b) {
    point_records selected;
    const std::size_t records = points_in_rows.records();
    if (records == 0) return selected;
    const tables::float_matrix::column_view key_a_column = points_in_rows.column(0);
    const key_matcher key_a_matcher = key_matcher::for_key(key_a);
    // A table too narrow for key_b fails at its first record whose key_a
    // matches; without such a record nothing is selected.
    if (points_in_rows.columns() < 2) {
        for_each_match(key_a_column, records, key_a_matcher, [&](std::size_t) { points_in_rows.require_column(1); });
        return selected;
    }
    const tables::float_matrix::column_view key_b_column = points_in_rows.column(1);
    const key_matcher key_b_matcher = key_matcher::for_key(key_b);

    // The hot loop of the merge: both key columns are proven to exist, so the
    // reads are unchecked; every record is visited, column 1 only where column
    // 0 matched. The records are copied after the scan, in order, which keeps
    // the scan's loop free of allocations and of the reads of whole records
    // (in a column-major table they lie far apart).
    // Column 1 of a hit is fetched while the scan goes on, one chunk ahead.
    const double* const key_b_front = key_b_column.front();
    const std::ptrdiff_t key_b_stride = key_b_column.record_stride();
    std::vector<std::size_t> to_copy;
    for_each_match(
        key_a_column, records, key_a_matcher,
        [&](std::size_t record) {
            if (key_b_matcher.matches(key_b_column[record])) to_copy.push_back(record);
        },
        [&](std::size_t record) noexcept {
            __builtin_prefetch(key_b_front + static_cast<std::ptrdiff_t>(record) * key_b_stride);
        });
    for (std::size_t record : to_copy) append_record(selected, points_in_rows.copy_record(record));
    return selected;
}

}  // namespace merging
