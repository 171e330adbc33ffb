#pragma once

#include "python_module/array_access_registry.hpp"
#include "python_module/array_layout.hpp"
#include "python_module/numpy_headers.hpp"
#include "python_module/owned_ref.hpp"

namespace python_module {

// One accepted input array: a strong reference and one shared registration in
// the array access registry, given back exactly once (registration withdrawn
// first, reference dropped second), by release() or by the destructor.
class accepted_array {
public:
    // Takes a new reference to `array` and registers it for shared use.
    // Raises array_in_exclusive_use when the registry refuses, and
    // access_registry_failed on an unexpected answer (or when the registry
    // cannot be set up); nothing is held then.
    static accepted_array accept(PyArrayObject* array);

    accepted_array(accepted_array&& other) noexcept = default;
    accepted_array& operator=(accepted_array&&) = delete;
    accepted_array(const accepted_array&) = delete;
    ~accepted_array() { release(); }

    // The array's layout as it was accepted.
    const array_layout& layout() const noexcept { return layout_; }

    void release() noexcept;

private:
    accepted_array(owned_ref array, const array_access_registry_record& registry) noexcept
        : array_(std::move(array)),
          registry_(&registry),
          layout_(layout_of(reinterpret_cast<PyArrayObject*>(array_.get()))) {}

    owned_ref array_;
    const array_access_registry_record* registry_;
    array_layout layout_;
};

}  // namespace python_module
