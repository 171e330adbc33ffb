#pragma once

#include <cstdint>

#include "tables/float_matrix.hpp"

namespace merging {

// Merges every crop row of connected_crop_rows on a pool of num_threads worker
// threads (0: the default count) and returns the kept point records, row-major.
tables::float_matrix multithreaded_merging(const tables::float_matrix& connected_crop_rows,
                                           const tables::float_matrix& points_in_rows,
                                           const tables::float_matrix& row_information, double tolerance,
                                           std::uint64_t num_threads);

}  // namespace merging
