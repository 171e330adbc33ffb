#pragma once

#include <cstddef>
#include <source_location>

namespace tables {

// Raises the internal failure for a read past the end of a record or a table.
[[noreturn]] void raise_index_out_of_bounds(
    std::size_t index, std::size_t size, std::source_location location = std::source_location::current());

}  // namespace tables
