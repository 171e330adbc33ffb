#pragma once

#include "python_module/owned_ref.hpp"
#include "tables/float_matrix.hpp"

namespace python_module {

// Wraps the result matrix as a new, writeable float64 array of exactly
// NumPy's base array type over the matrix's own storage, whose base object is
// a private ResultBuffer that frees the storage when it is destroyed. Raises
// result_array_failed (the storage is freed then). NumPy's C-API must be loaded.
owned_ref wrap_result(tables::float_matrix result);

}  // namespace python_module
