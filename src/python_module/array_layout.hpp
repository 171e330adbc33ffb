#pragma once

#include <cstddef>

#include "python_module/numpy_headers.hpp"

namespace python_module {

// Where the elements of a two-dimensional float64 array lie: element [i, j] at
// data + i * byte_strides[0] + j * byte_strides[1]. Taken when the array is
// accepted, so that Python code run by a later conversion (a __float__ that
// reshapes the array in place) cannot change what the copy reads; the
// elements stay where they are, as the accepted reference keeps them alive.
struct array_layout {
    const char* data;
    std::size_t counts[2];
    npy_intp byte_strides[2];
};

// The layout of an array with exactly two dimensions.
inline array_layout layout_of(PyArrayObject* array) noexcept {
    const npy_intp* shape = PyArray_DIMS(array);
    const npy_intp* strides = PyArray_STRIDES(array);
    return array_layout{static_cast<const char*>(PyArray_DATA(array)),
                        {static_cast<std::size_t>(shape[0]), static_cast<std::size_t>(shape[1])},
                        {strides[0], strides[1]}};
}

}  // namespace python_module
