#pragma once

#include <cstdint>

#include "merging/point_records.hpp"
#include "tables/float_matrix.hpp"

namespace merging {

// Full copies of the records of points_in_rows whose columns 0 and 1 convert
// to key_a and key_b, in table order. Every record is visited; column 1 is
// read only where column 0 matched. A table without columns (and with
// records) raises index_out_of_bounds, and so does a one-column table at its
// first record whose column 0 matches.
point_records select_point_records(const tables::float_matrix& points_in_rows, std::uint64_t key_a,
                                   std::uint64_t key_b);

}  // namespace merging
