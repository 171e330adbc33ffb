#pragma once

#include "python_module/numpy_headers.hpp"
#include "python_module/owned_ref.hpp"

namespace python_module {

// Loads NumPy's C-API table on first use in the process (with the ABI,
// feature-version and endianness checks); every later use is one acquiring
// load. Raises array_api_unavailable when the table cannot be had; the next
// use then tries again. Call before any of the headers' API macros.
void require_numpy_api();

// NumPy's core package, "numpy._core" (NumPy 2 on) or "numpy.core", found
// once through numpy.lib.NumpyVersion. Raises array_api_unavailable.
const char* numpy_core_package();

// Imports "{core package}.multiarray": a new reference, or null with the
// interpreter's error set.
owned_ref import_numpy_multiarray();

}  // namespace python_module
