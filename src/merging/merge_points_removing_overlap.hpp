#pragma once

#include "merging/connection_record.hpp"
#include "merging/point_records.hpp"
#include "tables/float_matrix.hpp"

namespace merging {

// The merge of one crop row: selects its point records by its keys (columns 1
// and 2 of `record`, converted to unsigned integers), finds its own record of
// row_information, then, for each connected row listed in `record` (at most
// four pairs in columns 3 to 10, ending at the first NaN first key), finds
// that row's record by exact key equality, takes the furthest anchor pair and
// drops the points past the centre of the overlap with `tolerance`. Returns
// the surviving records, in points_in_rows order. Failures: index_out_of_bounds,
// row_information_not_found, incompatible_shape.
point_records merge_points_removing_overlap(const connection_record& record,
                                            const tables::float_matrix& points_in_rows,
                                            const tables::float_matrix& row_information, double tolerance);

}  // namespace merging
