#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tables/float_matrix.hpp"

namespace merging {

// The crop row's own record of row_information: the first record whose
// columns 0 and 4 convert to key_a and key_b; nothing when none does.
std::optional<std::size_t> find_crop_row_record(const tables::float_matrix& row_information, std::uint64_t key_a,
                                                std::uint64_t key_b);

// A connected row's record of row_information: the first record whose
// columns 0 and 4 equal the pair exactly as float64 (-0.0 equals +0.0, NaN
// equals nothing); nothing when none does.
std::optional<std::size_t> find_connected_row_record(const tables::float_matrix& row_information, double first_key,
                                                     double second_key);

// Both scan from the first record, read column 4 only where column 0
// matched, and stop at the first match. A table without columns (and with
// records) raises index_out_of_bounds, and so does one of one to four
// columns at its first record whose column 0 matches.

}  // namespace merging
