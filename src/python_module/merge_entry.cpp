#include "python_module/merge_entry.hpp"

#include <optional>

#include "python_module/argument_conversion.hpp"
#include "python_module/argument_parser.hpp"
#include "python_module/boundary.hpp"
#include "python_module/merge_function.hpp"

namespace python_module {
namespace {

using signature = merge_points_removing_overlap_signature;

// Moves a conversion's error into `failure`; true when there was one.
template <class T>
bool failed(conversion<T>& converted, std::optional<python_error>& failure) {
    if (!converted.error) return false;
    failure = std::move(converted.error);
    return true;
}

// Converts the arguments in parameter order and calls the body. A failed
// conversion leaves its error in `failure` and returns null; the arrays
// already accepted are released on the way out, the last made first, before
// the caller makes the error pending again.
PyObject* convert_and_call(const argument_slots& slots, std::optional<python_error>& failure) {
    conversion<accepted_array> connected = convert_array(slots[0], signature::parameter_names[0]);
    if (failed(connected, failure)) return nullptr;
    conversion<accepted_array> points = convert_array(slots[1], signature::parameter_names[1]);
    if (failed(points, failure)) return nullptr;
    conversion<accepted_array> row_information = convert_array(slots[2], signature::parameter_names[2]);
    if (failed(row_information, failure)) return nullptr;
    conversion<double> tolerance = convert_float(slots[3], signature::parameter_names[3]);
    if (failed(tolerance, failure)) return nullptr;
    conversion<std::uint64_t> num_threads = convert_unsigned(slots[4], signature::parameter_names[4]);
    if (failed(num_threads, failure)) return nullptr;
    return merge_points_removing_overlap(std::move(*connected.value), std::move(*points.value),
                                         std::move(*row_information.value), *tolerance.value, *num_threads.value)
        .release();
}

PyObject* call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    argument_slots slots;
    if (!parse_arguments(args, nargs, kwnames, slots)) return nullptr;
    std::optional<python_error> failure;
    PyObject* result = convert_and_call(slots, failure);
    if (failure) std::move(*failure).restore();
    return result;
}

}  // namespace

PyObject* merge_points_removing_overlap_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) noexcept {
    return run_at_boundary<PyObject*>(nullptr, [&] { return call(args, nargs, kwnames); });
}

}  // namespace python_module
