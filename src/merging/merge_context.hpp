#pragma once

#include "common/float_matrix.hpp"
#include "common/progress_display.hpp"
#include "merging/merged_points.hpp"

namespace merging {

// What every process_row of one call shares: the three read-only tables, the
// tolerance, the list of kept records and the progress display.
struct merge_context {
    const common::float_matrix& connected_crop_rows;
    const common::float_matrix& points_in_rows;
    const common::float_matrix& row_information;
    double tolerance;
    merged_points& merged;
    common::progress_display& progress;
};

}  // namespace merging
