#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace python_module {

// The parameters of merge_points_removing_overlap: five, in this order, each
// required and each given by position or by keyword.
struct merge_points_removing_overlap_signature {
    static constexpr std::string_view function_name = "merge_points_removing_overlap";
    static constexpr std::size_t parameter_count = 5;
    static constexpr std::array<std::string_view, parameter_count> parameter_names = {
        "connected_crop_rows", "points_in_rows", "row_information", "tolerance", "num_threads"};
};

// One borrowed argument per parameter, in signature order.
using argument_slots = std::array<PyObject*, merge_points_removing_overlap_signature::parameter_count>;

// Matches a fast call's arguments to the parameters. False with a TypeError
// set on too many positional arguments, an unexpected keyword, a parameter
// given twice or a missing one; allocates nothing on success.
bool parse_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, argument_slots& slots);

}  // namespace python_module
