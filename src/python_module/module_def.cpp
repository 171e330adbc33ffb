// The module _native: its definition for multi-phase initialisation, the
// method definition of its one function and the exec step that adds it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "failure/internal_failure.hpp"
#include "python_module/boundary.hpp"
#include "python_module/interned_string.hpp"
#include "python_module/merge_entry.hpp"
#include "python_module/owned_ref.hpp"
#include "python_module/python_error.hpp"
#include "python_module/type_name.hpp"

namespace python_module {
namespace {

constinit interned_string name_attribute("__name__");
constinit interned_string all_attribute("__all__");

// Lives for the process: every function object made from it points to it.
// METH_STATIC: the entry gets a null bound object and __self__ reads None.
PyMethodDef merge_points_removing_overlap_def = {
    "merge_points_removing_overlap",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(merge_points_removing_overlap_entry)),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
    "merge_points_removing_overlap(connected_crop_rows, points_in_rows, row_information, tolerance, num_threads)\n"
    "--\n\n",
};

// The module's list __all__ (a new reference), made and stored when the
// module has none; null with the Python error set otherwise.
owned_ref module_all_list(PyObject* module) {
    PyObject* all_name = all_attribute.get();
    if (all_name == nullptr) return owned_ref();
    owned_ref all(PyObject_GetAttr(module, all_name));
    if (all) {
        if (PyList_Check(all.get())) return all;
        set_not_an_instance_error(all.get(), "list");
        return owned_ref();
    }
    std::optional<python_error> error = fetch_python_error();
    if (!error || !PyErr_GivenExceptionMatches(error->type.get(), PyExc_AttributeError)) {
        if (error) std::move(*error).restore();
        return owned_ref();
    }
    error.reset();
    owned_ref created(PyList_New(0));
    if (!created) {
        PyErr_WriteUnraisable(nullptr);
        failure::raise_internal_failure("PyObject pointer is null");
    }
    if (PyObject_SetAttr(module, all_name, created.get()) != 0) return owned_ref();
    return created;
}

// Adds merge_points_removing_overlap to the module: first its name to
// __all__, then the function as an attribute. 0, or -1 with an error set.
int add_function(PyObject* module) {
    if (module == nullptr) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        return -1;
    }
    if (!PyModule_Check(module)) {
        set_not_an_instance_error(module, "module");
        return -1;
    }
    owned_ref function;
    {
        owned_ref module_name(PyModule_GetNameObject(module));
        if (!module_name) return -1;
        function = owned_ref(PyCMethod_New(&merge_points_removing_overlap_def, module, module_name.get(), nullptr));
        if (!function) return -1;
    }
    PyObject* name_name = name_attribute.get();
    if (name_name == nullptr) return -1;
    owned_ref function_name(PyObject_GetAttr(function.get(), name_name));
    if (!function_name) return -1;
    if (!PyUnicode_Check(function_name.get())) {
        set_not_an_instance_error(function_name.get(), "str");
        return -1;
    }
    {
        owned_ref all = module_all_list(module);
        if (!all) return -1;
        if (PyList_Append(all.get(), function_name.get()) != 0)
            failure::raise_internal_failure("could not append __name__ to __all__: " + describe_pending_python_error());
    }
    if (PyObject_SetAttr(module, function_name.get(), function.get()) != 0) return -1;
    return 0;
}

int module_exec(PyObject* module) noexcept {
    return run_at_boundary(-1, [&] { return add_function(module); });
}

PyModuleDef_Slot native_module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// Writable: PyModuleDef_Init fills in its head.
PyModuleDef native_module_def = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "",
    0,
    nullptr,
    native_module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace python_module

PyMODINIT_FUNC PyInit__native() { return PyModuleDef_Init(&python_module::native_module_def); }
