#pragma once

#include "merging/point_records.hpp"
#include "tables/float_vector.hpp"

namespace merging {

// Settles the overlap with one connected row: computes the overlap's centre
// from the three points and returns copies of the records of row_points that
// the keep rule retains with `tolerance`, in their order. row_points is left
// unchanged. A record shorter than four columns raises index_out_of_bounds.
point_records remove_points_past_center(const point_records& row_points, const tables::float_vector& far_point,
                                        const tables::float_vector& near_point, const tables::float_vector& midpoint,
                                        double tolerance);

}  // namespace merging
