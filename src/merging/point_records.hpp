#pragma once

#include <utility>
#include <vector>

#include "tables/float_vector.hpp"

namespace merging {

// An ordered list of point records, each a full copy of a record of
// points_in_rows: the points of one crop row while it is merged.
using point_records = std::vector<tables::float_vector>;

// Appends one record: room for four on the first, then the room doubles.
inline void append_record(point_records& records, tables::float_vector record) {
    if (records.size() == records.capacity()) records.reserve(records.empty() ? 4 : 2 * records.capacity());
    records.push_back(std::move(record));
}

}  // namespace merging
