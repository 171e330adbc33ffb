#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

namespace python_module {

// UTF-8 of a str for messages: lone surrogates pass the encoder and every
// invalid sequence then shows as U+FFFD. Nothing when the text cannot be had;
// no error is left set.
std::optional<std::string> utf8_of(PyObject* text);

// utf8_of(str(object)); nothing when str() fails, with its error discarded.
std::optional<std::string> str_of(PyObject* object);

}  // namespace python_module
