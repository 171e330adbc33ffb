#pragma once

#include "merging/merged_points.hpp"
#include "progress/progress_display.hpp"
#include "tables/float_matrix.hpp"

namespace merging {

// What every process_row of one call shares: the three read-only tables, the
// tolerance, the list of kept records and the progress display.
struct merge_context {
    const tables::float_matrix& connected_crop_rows;
    const tables::float_matrix& points_in_rows;
    const tables::float_matrix& row_information;
    double tolerance;
    merged_points& merged;
    progress::progress_display& progress;
};

}  // namespace merging
