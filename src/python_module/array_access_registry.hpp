#pragma once

#include <cstdint>

#include "python_module/numpy_headers.hpp"

namespace python_module {

// The process-wide registry of arrays in use, shared with other native
// extensions: a capsule on NumPy's multiarray module under
// array_access_registry_attribute (also the capsule's name) whose pointer is
// this record. Operations are called with the interpreter lock held.
struct array_access_registry_record {
    std::uint64_t version;  // 1
    void* state;
    // 0 granted, -1 refused.
    std::int32_t (*acquire_shared)(void* state, PyObject* array);
    // 0 granted, -1 refused, -2 the array is not writeable.
    std::int32_t (*acquire_exclusive)(void* state, PyObject* array);
    void (*release_shared)(void* state, PyObject* array);
    void (*release_exclusive)(void* state, PyObject* array);
};

inline constexpr const char* array_access_registry_attribute = "_croprows_array_access_registry";

// Finds the record on NumPy's multiarray module, or installs ours, on first
// use; later uses are one acquiring load. Raises access_registry_failed when
// it cannot be set up (the next use tries again). NumPy's C-API must be loaded.
const array_access_registry_record& array_access_registry();

}  // namespace python_module
