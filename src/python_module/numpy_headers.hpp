#pragma once

// NumPy's C interface as every file of the module sees it. The table pointer
// is defined once, in numpy_api.cpp, and filled by our own loader: the
// headers' import function is never used.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Built against NumPy 2 headers, usable with NumPy from 1.15's C-API on
// (NumPy 1.26 at run time included).
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_15_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL croprows_numpy_api_table
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>
