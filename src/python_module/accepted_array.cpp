/*
 * Pairs a reference to an array with a shared registration, and undoes both in release().
 */
#include "python_module/accepted_array.hpp"

#include <string>

#include "failure/internal_failure.hpp"

namespace python_module {

accepted_array accepted_array::accept(PyArrayObject* array) {
    const array_access_registry_record& registry = array_access_registry();
    owned_ref reference = owned_ref::borrow(reinterpret_cast<PyObject*>(array));
    const std::int32_t code = registry.acquire_shared(registry.state, reference.get());
    if (code == -1) {
        // Drops the reference before the failure is raised, as no registration was granted.
        reference = owned_ref();
        failure::raise_internal_failure("the array is already held for exclusive use elsewhere");
    }
    if (code != 0) {
        reference = owned_ref();
        failure::raise_internal_failure("the array access registry answered a shared registration with the "
                                        "unexpected code " + std::to_string(code));
    }
    return accepted_array(std::move(reference), registry);
}

void accepted_array::release() noexcept {
    // An empty array_ marks everything as given back, so the destructor does nothing after an
    // explicit release().
    if (!array_) return;
    // The registry reads the array here, so the reference must still be held.
    registry_->release_shared(registry_->state, array_.get());
    array_ = owned_ref();
}

}  // namespace python_module
