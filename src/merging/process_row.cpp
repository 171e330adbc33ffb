#include "merging/process_row.hpp"

#include <utility>

#include "merging/connection_record.hpp"
#include "merging/merge_points_removing_overlap.hpp"

namespace merging {

void process_row(const merge_context& context, std::uint64_t record_index) {
    point_records row_points =
        merge_points_removing_overlap(connection_record(context.connected_crop_rows, record_index),
                                      context.points_in_rows, context.row_information, context.tolerance);

    // Lock order: merged_points first, the display's own lock second. A failure
    // while the lock is held poisons it.
    merged_points::guard guard = context.merged.lock();
    guard.append(std::move(row_points));
    context.progress.advance();
}

}  // namespace merging
