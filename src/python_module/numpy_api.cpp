#include "python_module/numpy_api.hpp"

#include <cstdint>
#include <source_location>
#include <string>

#include "failure/internal_failure.hpp"
#include "python_module/interpreter_once_cell.hpp"
#include "python_module/python_error.hpp"
#include "python_module/type_name.hpp"

// The one definition of the table pointer and of the run-time feature version
// that the headers' version-dependent helpers read (names from the headers'
// PY_ARRAY_UNIQUE_SYMBOL macros). Written only by the loader below.
void** PyArray_API = nullptr;
int PyArray_RUNTIME_VERSION = 0;

namespace python_module {
namespace {

// The newest ABI and the oldest feature version this module was built for.
constexpr unsigned int supported_abi_version = 0x2000000;
constexpr unsigned int required_feature_version = NPY_1_15_API_VERSION;
constexpr int little_endian = 1;  // NPY_CPU_LITTLE

// Table entries read before the table is stored.
constexpr int entry_abi_version = 0;
constexpr int entry_endianness = 210;
constexpr int entry_feature_version = 211;

constinit interpreter_once_cell<const char*> core_package_cell;
constinit interpreter_once_cell<void**> api_table_cell;

// Takes the pending Python error into the failure's message.
[[noreturn]] void raise_array_api_unavailable(std::source_location location = std::source_location::current()) {
    failure::raise_internal_failure("Failed to access NumPy array API capsule: " + describe_pending_python_error(),
                                    location);
}

const char* find_core_package() {
    owned_ref numpy(PyImport_ImportModule("numpy"));
    if (!numpy) raise_array_api_unavailable();
    owned_ref version(PyObject_GetAttrString(numpy.get(), "__version__"));
    if (!version) raise_array_api_unavailable();
    owned_ref numpy_lib(PyImport_ImportModule("numpy.lib"));
    if (!numpy_lib) raise_array_api_unavailable();
    owned_ref parsed(PyObject_CallMethod(numpy_lib.get(), "NumpyVersion", "O", version.get()));
    if (!parsed) raise_array_api_unavailable();
    owned_ref major(PyObject_GetAttrString(parsed.get(), "major"));
    if (!major) raise_array_api_unavailable();
    const unsigned long value = PyLong_AsUnsignedLong(major.get());
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) raise_array_api_unavailable();
    if (value > UINT8_MAX) {
        PyErr_SetString(PyExc_OverflowError, "NumPy's major version does not fit an unsigned 8-bit integer");
        raise_array_api_unavailable();
    }
    return value >= 2 ? "numpy._core" : "numpy.core";
}

template <class Function>
Function* table_entry(void** table, int index) {
    return reinterpret_cast<Function*>(table[index]);
}

void** load_api_table() {
    owned_ref multiarray = import_numpy_multiarray();
    if (!multiarray) raise_array_api_unavailable();
    owned_ref capsule(PyObject_GetAttrString(multiarray.get(), "_ARRAY_API"));
    if (!capsule) raise_array_api_unavailable();
    if (!PyCapsule_CheckExact(capsule.get())) {
        set_not_an_instance_error(capsule.get(), "PyCapsule");
        raise_array_api_unavailable();
    }
    void** table = static_cast<void**>(PyCapsule_GetPointer(capsule.get(), nullptr));
    if (table == nullptr) raise_array_api_unavailable();

    const unsigned int abi_version = table_entry<unsigned int()>(table, entry_abi_version)();
    if (abi_version > supported_abi_version) {
        PyErr_Format(PyExc_RuntimeError, "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                     supported_abi_version, abi_version);
        raise_array_api_unavailable();
    }
    const unsigned int feature_version = table_entry<unsigned int()>(table, entry_feature_version)();
    if (feature_version < required_feature_version) {
        PyErr_Format(PyExc_RuntimeError,
                     "module was compiled against NumPy C-API version 0x%x (NumPy %s) but the running NumPy has "
                     "C-API version 0x%x",
                     required_feature_version, "1.15", feature_version);
        raise_array_api_unavailable();
    }
    if (table_entry<int()>(table, entry_endianness)() != little_endian) {
        PyErr_SetString(PyExc_RuntimeError,
                        "module compiled as little endian, but detected different endianness at runtime");
        raise_array_api_unavailable();
    }
    // Published to the headers' macros before the cell's release store.
    PyArray_API = table;
    PyArray_RUNTIME_VERSION = static_cast<int>(feature_version);
    return table;
}

}  // namespace

const char* numpy_core_package() { return core_package_cell.get(find_core_package); }

owned_ref import_numpy_multiarray() {
    const std::string name = std::string(numpy_core_package()) + ".multiarray";
    return owned_ref(PyImport_ImportModule(name.c_str()));
}

void require_numpy_api() { api_table_cell.get(load_api_table); }

}  // namespace python_module
