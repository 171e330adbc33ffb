#pragma once

#include <cstdint>

#include "merging/merge_context.hpp"

namespace merging {

// Merges the crop row at `record_index` of connected_crop_rows and publishes
// its surviving records to merged_points, advancing the progress display by
// one under that lock. On failure nothing of the crop row is published.
void process_row(const merge_context& context, std::uint64_t record_index);

}  // namespace merging
