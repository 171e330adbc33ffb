#include "merging/multithreaded_merging.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

#include "merging/merged_points.hpp"
#include "merging/process_row.hpp"
#include "pool/worker_count.hpp"
#include "pool/worker_pool.hpp"
#include "progress/progress_display.hpp"

namespace merging {
namespace {

// Stacks the kept records into one row-major matrix; the buffer becomes the
// result's storage as it is.
tables::float_matrix stack_records(const std::vector<tables::float_vector>& records, std::size_t empty_columns) {
    if (records.empty()) return tables::float_matrix::without_records(empty_columns);
    const std::size_t columns = records.front().size();
    tables::float_storage storage = tables::float_storage::allocate(records.size() * columns);
    double* out = storage.data();
    for (const tables::float_vector& record : records) {
        // Every record is a copy of a record of points_in_rows, so all have one length.
        assert(record.size() == columns);
        out = std::copy_n(record.data(), columns, out);
    }
    return tables::float_matrix::row_major(std::move(storage), records.size(), columns);
}

}  // namespace

// 1. Build the pool (nothing else exists yet if that fails).
// 2. Create merged_points and the progress display.
// 3. Run process_row for every record index on the pool; the calling thread blocks.
//    The record indices 0 to n - 1 are a range handed out by position, never a
//    list: a table without columns can promise far more records than memory.
// 4. Finish the display, take the records out and stack them into the result.
// A failure leaves through step 3 with the display unfinished, so no final frame.
tables::float_matrix multithreaded_merging(const tables::float_matrix& connected_crop_rows,
                                           const tables::float_matrix& points_in_rows,
                                           const tables::float_matrix& row_information, double tolerance,
                                           std::uint64_t num_threads) {
    pool::worker_pool pool(pool::worker_count(num_threads));
    merged_points merged;
    const std::uint64_t record_count = connected_crop_rows.records();
    progress::progress_display progress(record_count);
    const merge_context context{connected_crop_rows, points_in_rows, row_information, tolerance, merged, progress};

    auto merge_row = [&context](std::uint64_t record_index) { process_row(context, record_index); };
    pool.for_each_index(record_count, merge_row);

    progress.finish();
    const std::vector<tables::float_vector> records = std::move(merged).take();
    return stack_records(records, points_in_rows.columns());
}

}  // namespace merging
