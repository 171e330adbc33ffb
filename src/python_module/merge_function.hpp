#pragma once

#include <cstdint>

#include "python_module/accepted_array.hpp"
#include "python_module/owned_ref.hpp"

namespace python_module {

// The body of the Python function: copies the three accepted arrays, runs the
// merge on the copies and returns the result as a new NumPy array. Takes the
// arrays over and gives them back on every path, row_information first and
// connected_crop_rows last, after the copies are freed. Sets no Python error:
// every failure is an internal failure. The interpreter lock stays held.
owned_ref merge_points_removing_overlap(accepted_array&& connected_crop_rows, accepted_array&& points_in_rows,
                                        accepted_array&& row_information, double tolerance,
                                        std::uint64_t num_threads);

}  // namespace python_module
