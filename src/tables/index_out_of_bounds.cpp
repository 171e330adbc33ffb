/*
 * Turns an index and a size into the message of an internal failure, raised at the given location,
 * by default that of the calling line.
 */
#include "tables/index_out_of_bounds.hpp"

#include <string>

#include "failure/internal_failure.hpp"

namespace tables {

void raise_index_out_of_bounds(std::size_t index, std::size_t size, std::source_location location) {
    failure::raise_internal_failure("index out of bounds: index " + std::to_string(index) + " of a dimension of size " +
                                        std::to_string(size),
                                    location);
}

}  // namespace tables
