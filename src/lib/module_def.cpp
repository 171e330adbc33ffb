// Placeholder module definition; the real one lands with the Python interface.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {
PyModuleDef native_module_def = {PyModuleDef_HEAD_INIT, "_native", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}

PyMODINIT_FUNC PyInit__native() { return PyModuleDef_Init(&native_module_def); }
