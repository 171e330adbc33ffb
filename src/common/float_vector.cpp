/*
 * Provides the checked element read; an index equal to the size already raises.
 */
#include "common/float_vector.hpp"

#include "common/index_out_of_bounds.hpp"

namespace common {

double float_vector::at(std::size_t index) const {
    if (index >= values_.size()) raise_index_out_of_bounds(index, values_.size());
    return values_[index];
}

}  // namespace common
