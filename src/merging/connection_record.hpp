#pragma once

#include <cstddef>

#include "tables/float_matrix.hpp"

namespace merging {

// One record of connected_crop_rows, read in place: column 0 unused, columns 1
// and 2 the crop row's keys, columns 3 to 10 up to four connected key pairs.
class connection_record {
public:
    connection_record(const tables::float_matrix& connected_crop_rows, std::size_t record_index) noexcept
        : table_(connected_crop_rows), record_index_(record_index) {}

    // Checked read: a column the record lacks raises index_out_of_bounds.
    double column(std::size_t column) const { return table_.at(record_index_, column); }
    std::size_t record_index() const noexcept { return record_index_; }

private:
    const tables::float_matrix& table_;
    std::size_t record_index_;
};

}  // namespace merging
