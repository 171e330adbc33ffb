#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "python_module/accepted_array.hpp"
#include "python_module/numpy_headers.hpp"
#include "python_module/python_error.hpp"

namespace python_module {

// A conversion either yields its value or the Python error it raised, already
// taken out of the interpreter (so that releasing earlier arguments runs with
// no error pending) and carrying the note that names the parameter.
template <class T>
struct conversion {
    std::optional<T> value;
    std::optional<python_error> error;
};

// A two-dimensional native float64 NumPy array (or subclass instance),
// accepted and registered for shared use. Loads NumPy's C-API on first use.
// Internal failures (array_api_unavailable, access_registry_failed,
// array_in_exclusive_use) are raised, not returned.
conversion<accepted_array> convert_array(PyObject* value, std::string_view parameter);

// An exact float as it is; anything else through the float conversion.
conversion<double> convert_float(PyObject* value, std::string_view parameter);

// An int (or anything with an integer index) from 0 to 2**64 - 1.
conversion<std::uint64_t> convert_unsigned(PyObject* value, std::string_view parameter);

}  // namespace python_module
