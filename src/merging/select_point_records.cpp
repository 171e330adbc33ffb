#include "merging/select_point_records.hpp"

#include <cstddef>
#include <vector>

#include "merging/column_scan.hpp"
#include "merging/key_matcher.hpp"

namespace merging {
namespace {

// How many selected records ahead of the one being copied are fetched into the
// cache, so that the copies do not wait for memory one by one (in a column-major
// table the values of one record lie far apart).
constexpr std::size_t records_fetched_ahead = 4;

void fetch_record(const common::float_matrix& table, std::size_t record) noexcept {
    for (std::size_t column = 0; column < table.columns(); ++column)
        __builtin_prefetch(&table.storage().data()[static_cast<std::ptrdiff_t>(table.origin()) +
                                                   static_cast<std::ptrdiff_t>(record) * table.record_stride() +
                                                   static_cast<std::ptrdiff_t>(column) * table.column_stride()]);
}

point_records copy_records(const common::float_matrix& table, const std::vector<std::size_t>& records) {
    point_records copies;
    for (std::size_t record = 0; record < records.size() && record < records_fetched_ahead; ++record)
        fetch_record(table, records[record]);
    for (std::size_t record = 0; record < records.size(); ++record) {
        if (record + records_fetched_ahead < records.size())
            fetch_record(table, records[record + records_fetched_ahead]);
        append_record(copies, table.copy_record(records[record]));
    }
    return copies;
}

}  // namespace

point_records select_point_records(const common::float_matrix& points_in_rows, std::uint64_t key_a,
                                   std::uint64_t key_b) {
    const std::size_t records = points_in_rows.records();
    if (records == 0) return {};
    const common::float_matrix::column_view key_a_column = points_in_rows.column(0);
    const key_matcher key_a_matcher = key_matcher::for_key(key_a);
    // A table too narrow for key_b fails at its first record whose key_a
    // matches; without such a record nothing is selected.
    if (points_in_rows.columns() < 2) {
        for_each_match(key_a_column, records, key_a_matcher, [&](std::size_t) { points_in_rows.require_column(1); });
        return {};
    }
    const common::float_matrix::column_view key_b_column = points_in_rows.column(1);
    const key_matcher key_b_matcher = key_matcher::for_key(key_b);

    // The hot loop of the merge: both key columns are proven to exist, so the
    // reads are unchecked; every record is visited, column 1 only where column
    // 0 matched. The selected records are copied after the scan, in order.
    std::vector<std::size_t> selected;
    for_each_match(key_a_column, records, key_a_matcher, [&](std::size_t record) {
        if (key_b_matcher.matches(key_b_column[record])) selected.push_back(record);
    });
    return copy_records(points_in_rows, selected);
}

}  // namespace merging
