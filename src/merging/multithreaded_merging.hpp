#pragma once

#include <cstdint>

#include "common/float_matrix.hpp"

namespace merging {

// Merges every crop row of connected_crop_rows on a pool of num_threads worker
// threads (0: the default count) and returns the kept point records, row-major.
common::float_matrix multithreaded_merging(const common::float_matrix& connected_crop_rows,
                                           const common::float_matrix& points_in_rows,
                                           const common::float_matrix& row_information, double tolerance,
                                           std::uint64_t num_threads);

}  // namespace merging
