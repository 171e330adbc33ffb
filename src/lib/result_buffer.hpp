#pragma once

#include "common/float_matrix.hpp"
#include "lib/owned_ref.hpp"

namespace lib {

// Wraps the result matrix as a new, writeable float64 array of exactly
// NumPy's base array type over the matrix's own storage, whose base object is
// a private ResultBuffer that frees the storage when it is destroyed. Raises
// result_array_failed (the storage is freed then). NumPy's C-API must be loaded.
owned_ref wrap_result(common::float_matrix result);

}  // namespace lib
