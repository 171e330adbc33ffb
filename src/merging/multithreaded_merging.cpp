#include "merging/multithreaded_merging.hpp"

#include <vector>

#include "common/progress_display.hpp"
#include "merging/merged_points.hpp"
#include "merging/process_row.hpp"

namespace merging {

// Serial stand-in until the worker pool exists.
common::float_matrix multithreaded_merging(const common::float_matrix& connected_crop_rows,
                                           const common::float_matrix& points_in_rows,
                                           const common::float_matrix& row_information, double tolerance,
                                           std::uint64_t) {
    merged_points merged;
    common::progress_display progress(connected_crop_rows.records());
    const merge_context context{connected_crop_rows, points_in_rows, row_information, tolerance, merged, progress};
    for (std::uint64_t index = 0; index < connected_crop_rows.records(); ++index) process_row(context, index);
    progress.finish();
    std::vector<common::float_vector> records = std::move(merged).take();
    if (records.empty()) return common::float_matrix::without_records(points_in_rows.columns());
    const std::size_t columns = records.front().size();
    common::float_storage storage = common::float_storage::allocate(records.size() * columns);
    double* out = storage.data();
    for (const common::float_vector& record : records)
        for (std::size_t column = 0; column < columns; ++column) *out++ = record[column];
    return common::float_matrix::row_major(std::move(storage), records.size(), columns);
}

}  // namespace merging
