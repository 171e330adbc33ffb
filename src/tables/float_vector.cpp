/*
 * Holds the bounds-checked read, which accepts the indices 0 to size() - 1.
 */
#include "tables/float_vector.hpp"

#include "tables/index_out_of_bounds.hpp"

namespace tables {

double float_vector::at(std::size_t index) const {
    if (index >= values_.size()) raise_index_out_of_bounds(index, values_.size());
    return values_[index];
}

}  // namespace tables
