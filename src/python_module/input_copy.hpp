#pragma once

#include "python_module/array_layout.hpp"
#include "tables/float_matrix.hpp"

namespace python_module {

// An owned copy of the elements of a two-dimensional float64 array, bit for bit. A gap-free
// block in its own storage order is copied with one bulk copy and keeps its
// element strides and the position of element [0, 0]; anything else is
// copied element by element into row-major storage. When the copy's storage
// cannot be had (a broadcast view promises far more values than it stores)
// the internal failure "memory allocation of {} bytes failed" is raised.
tables::float_matrix copy_input(const array_layout& layout);

}  // namespace python_module
