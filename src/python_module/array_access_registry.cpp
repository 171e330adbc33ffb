/*
 * Finds or installs the registry that tracks which arrays are in use, kept in a capsule that is an
 * attribute of NumPy's multiarray module, where other extension modules can reach it too. The
 * record in the capsule is a table of a version, an opaque state and four function pointers, whose
 * acquire functions answer with integer codes. The operations installed here translate an array
 * into a base object and a byte range before they consult the holds. The first use looks up or
 * creates the capsule, and the cell keeps the pointer to its record.
 */
#include "python_module/array_access_registry.hpp"

#include <new>
#include <source_location>
#include <string>

#include "failure/internal_failure.hpp"
#include "failure/out_of_memory.hpp"
#include "python_module/array_region_holds.hpp"
#include "python_module/interpreter_once_cell.hpp"
#include "python_module/numpy_api.hpp"
#include "python_module/python_error.hpp"
#include "python_module/type_name.hpp"

namespace python_module {
namespace {

constexpr std::uint64_t record_version = 1;

// An array's base object: its base chain followed through arrays, ending at
// the first base that is not an array or at the last array of the chain.
PyObject* base_object_of(PyArrayObject* array) {
    // Views of one array all lead to the same object, so their regions carry the same base however
    // deeply the views are nested.
    PyObject* current = reinterpret_cast<PyObject*>(array);
    for (;;) {
        PyObject* base = PyArray_BASE(reinterpret_cast<PyArrayObject*>(current));
        if (base == nullptr || !PyArray_Check(base)) return base == nullptr ? current : base;
        current = base;
    }
}

// The bytes spanned by the array's elements, whatever the signs of its strides.
memory_region region_of(PyArrayObject* array) {
    const auto start = reinterpret_cast<std::uintptr_t>(PyArray_DATA(array));
    const int dimensions = PyArray_NDIM(array);
    const npy_intp* shape = PyArray_DIMS(array);
    const npy_intp* strides = PyArray_STRIDES(array);
    std::intptr_t lowest = 0;
    std::intptr_t highest = 0;
    for (int axis = 0; axis < dimensions; ++axis) {
        // One axis of length zero means no elements at all, so the region is empty whatever the
        // other axes say.
        if (shape[axis] == 0) return memory_region{base_object_of(array), start, start};
        // The distance from the first to the last element along this axis. Shape (3, 4) with
        // strides (-32, 8) gives spans of -64 and 24; with items of 8 bytes the region runs from
        // start - 64 up to, but not including, start + 32, which is the 96 bytes of 12 items.
        const std::intptr_t span = static_cast<std::intptr_t>(shape[axis] - 1) * strides[axis];
        (span < 0 ? lowest : highest) += span;
    }
    const std::intptr_t item_size = PyArray_ITEMSIZE(array);
    // A negative lowest wraps in the cast, and the unsigned addition wraps back, so the sum is the
    // intended lower address.
    return memory_region{base_object_of(array), start + static_cast<std::uintptr_t>(lowest),
                         start + static_cast<std::uintptr_t>(highest + item_size)};
}

array_region_holds& holds_of(void* state) { return *static_cast<array_region_holds*>(state); }

// A hold entry that cannot be stored is native memory running out.
template <class Operation>
std::int32_t answer_of(Operation&& operation) noexcept {
    // The operations are noexcept and called through plain function pointers, so an exception has
    // to be turned into an outcome here.
    try {
        return operation() == array_region_holds::answer::granted ? 0 : -1;
    } catch (const std::bad_alloc&) {
        failure::report_out_of_memory(sizeof(memory_region) + 2 * sizeof(std::uint64_t));
    }
}

std::int32_t acquire_shared(void* state, PyObject* array) noexcept {
    return answer_of(
        [&] { return holds_of(state).acquire_shared(region_of(reinterpret_cast<PyArrayObject*>(array)), array); });
}

std::int32_t acquire_exclusive(void* state, PyObject* array) noexcept {
    auto* as_array = reinterpret_cast<PyArrayObject*>(array);
    // Answered before the holds are consulted, so a read-only array leaves no entry behind.
    if (!PyArray_ISWRITEABLE(as_array)) return -2;
    return answer_of([&] { return holds_of(state).acquire_exclusive(region_of(as_array), array); });
}

// The holds remember the region each array registered, so a release withdraws
// that one even when Python code has changed the array's strides meanwhile.
void release_shared(void* state, PyObject* array) noexcept {
    holds_of(state).release_shared(region_of(reinterpret_cast<PyArrayObject*>(array)), array);
}

void release_exclusive(void* state, PyObject* array) noexcept {
    holds_of(state).release_exclusive(region_of(reinterpret_cast<PyArrayObject*>(array)), array);
}

void destroy_record(PyObject* capsule) {
    // The name must equal the one given to PyCapsule_New, or the lookup returns null with an error
    // set.
    auto* record = static_cast<array_access_registry_record*>(
        PyCapsule_GetPointer(capsule, array_access_registry_attribute));
    if (record == nullptr) {
        // A capsule destructor has no way to report an error, so none may stay pending.
        PyErr_Clear();
        return;
    }
    delete static_cast<array_region_holds*>(record->state);
    delete record;
}

// The default argument is evaluated at the call, so the location is that of the check that failed.
// Callers must leave a Python error pending, as the message is built from it.
[[noreturn]] void raise_access_registry_failed(std::source_location location = std::source_location::current()) {
    failure::raise_internal_failure(
        "the array access registry's interface failed internally: " + describe_pending_python_error(), location);
}

// A new capsule holding a fresh record with this module's operations.
owned_ref make_registry_capsule() {
    auto* holds = new (std::nothrow) array_region_holds;
    if (holds == nullptr) failure::report_out_of_memory(sizeof(array_region_holds));
    auto* record = new (std::nothrow) array_access_registry_record{
        record_version, holds, acquire_shared, acquire_exclusive, release_shared, release_exclusive};
    if (record == nullptr) failure::report_out_of_memory(sizeof(array_access_registry_record));
    owned_ref capsule(PyCapsule_New(record, array_access_registry_attribute, destroy_record));
    // Without a capsule destroy_record will not run, so both objects are freed here; the Python
    // error stays pending for the caller.
    if (!capsule) {
        delete static_cast<array_region_holds*>(record->state);
        delete record;
    }
    return capsule;
}

// A capsule found on the module may come from another extension, with its own state and functions.
// Callers must therefore go through the record's pointers and pass its state, not call the
// functions above directly.
const array_access_registry_record* find_or_install_registry() {
    owned_ref multiarray = import_numpy_multiarray();
    if (!multiarray) raise_access_registry_failed();
    owned_ref capsule(PyObject_GetAttrString(multiarray.get(), array_access_registry_attribute));
    if (!capsule) {
        PyErr_Clear();  // no registry yet, whatever the reason: install ours
        capsule = make_registry_capsule();
        if (!capsule) raise_access_registry_failed();
        if (PyObject_SetAttrString(multiarray.get(), array_access_registry_attribute, capsule.get()) != 0)
            raise_access_registry_failed();
    } else if (!PyCapsule_CheckExact(capsule.get())) {
        set_not_an_instance_error(capsule.get(), "PyCapsule");
        raise_access_registry_failed();
    }
    // Found and newly installed capsules both take this path. It also checks the capsule's name,
    // so one made for another purpose gives null.
    const auto* record = static_cast<const array_access_registry_record*>(
        PyCapsule_GetPointer(capsule.get(), array_access_registry_attribute));
    if (record == nullptr) raise_access_registry_failed();
    // Newer versions are accepted, so the fields used here must keep their place and meaning in
    // later records.
    if (record->version < record_version) {
        const std::string message = "array access registry record of version " + std::to_string(record->version) +
                                    " is older than version 1";
        PyErr_SetString(PyExc_TypeError, message.c_str());
        raise_access_registry_failed();
    }
    // Our own reference, never dropped: the record outlives any removal of
    // the attribute.
    capsule.release();
    return record;
}

constinit interpreter_once_cell<const array_access_registry_record*> registry_cell;

}  // namespace

// The dereference needs no null check, because find_or_install_registry either returns a record or
// raises.
const array_access_registry_record& array_access_registry() { return *registry_cell.get(find_or_install_registry); }

}  // namespace python_module
