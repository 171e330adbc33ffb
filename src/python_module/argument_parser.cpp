/*
 * Binds the arguments of a fast call to the slots of one fixed signature and words its TypeErrors
 * like those of a Python function. Positional arguments fill the slots from the front, then
 * keywords fill the slots their names select. A null slot means "not given" throughout, which the
 * duplicate check and the missing check both rely on. The first problem met sets the error and
 * ends the parse.
 */
#include "python_module/argument_parser.hpp"

#include <optional>
#include <string>

#include "python_module/python_error_message.hpp"
#include "python_module/utf8_text.hpp"

namespace python_module {
namespace {

using signature = merge_points_removing_overlap_signature;

std::string display_name() { return std::string(signature::function_name) + "()"; }

void set_type_error(const std::string& message) { set_python_error(PyExc_TypeError, message); }

void set_too_many_positional(Py_ssize_t nargs) {
    set_type_error(display_name() + " takes " + std::to_string(signature::parameter_count) +
                   " positional arguments but " + std::to_string(nargs) + " were given");
}

void set_unexpected_keyword(PyObject* keyword) {
    // A keyword that yields no text is shown as an empty name, so the TypeError is still raised.
    const std::string shown = str_of(keyword).value_or("");
    set_type_error(display_name() + " got an unexpected keyword argument '" + shown + "'");
}

void set_multiple_values(std::string_view keyword) {
    set_type_error(display_name() + " got multiple values for argument '" + std::string(keyword) + "'");
}

std::size_t missing_count(const argument_slots& slots) {
    std::size_t missing = 0;
    for (PyObject* slot : slots) missing += slot == nullptr;
    return missing;
}

// The names of the `missing` empty slots: "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const argument_slots& slots, std::size_t missing) {
    std::string list;
    std::size_t listed = 0;
    for (std::size_t index = 0; index < slots.size(); ++index) {
        if (slots[index] != nullptr) continue;
        // The separator goes before every name but the first. With three missing, the second
        // follows ", " (1 + 1 is not 3) and the third ", and " (2 + 1 is 3); with two, the second
        // follows " and ".
        if (listed > 0) list += missing == 2 ? " and " : (listed + 1 == missing ? ", and " : ", ");
        list += "'" + std::string(signature::parameter_names[index]) + "'";
        ++listed;
    }
    return list;
}

void set_missing_arguments(const argument_slots& slots) {
    const std::size_t missing = missing_count(slots);
    set_type_error(display_name() + " missing " + std::to_string(missing) + " required positional " +
                   (missing == 1 ? "argument" : "arguments") + ": " + quoted_list(slots, missing));
}

// The keyword's own UTF-8 text; nothing for a str without one (a lone surrogate).
std::optional<std::string_view> keyword_text(PyObject* keyword) {
    Py_ssize_t size = 0;
    // The bytes belong to the str object, which caches them, so the returned view is valid only
    // while the keyword lives.
    const char* data = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8AndSize(keyword, &size) : nullptr;
    if (data == nullptr) {
        // A failed encoding leaves an error pending, which must go before the caller builds its
        // own TypeError.
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::size_t> parameter_index(std::string_view text) {
    for (std::size_t index = 0; index < signature::parameter_names.size(); ++index)
        if (signature::parameter_names[index] == text) return index;
    return std::nullopt;
}

}  // namespace

bool parse_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, argument_slots& slots) {
    slots.fill(nullptr);
    const auto capacity = static_cast<Py_ssize_t>(slots.size());
    // Has to come before the copy below, which would otherwise write past the last slot.
    if (nargs > capacity) {
        set_too_many_positional(nargs);
        return false;
    }
    for (Py_ssize_t index = 0; index < nargs; ++index) slots[static_cast<std::size_t>(index)] = args[index];

    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t index = 0; index < keywords; ++index) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, index);
        const std::optional<std::string_view> text = keyword_text(keyword);
        const std::optional<std::size_t> slot = text ? parameter_index(*text) : std::nullopt;
        if (!slot) {
            set_unexpected_keyword(keyword);
            return false;
        }
        // The slot may have been filled by position or by an earlier keyword.
        if (slots[*slot] != nullptr) {
            set_multiple_values(*text);
            return false;
        }
        // Keyword values follow the positional ones in args, in the order of kwnames: with nargs
        // 2, the first keyword's value is args[2].
        slots[*slot] = args[nargs + index];
    }

    // With all five given by position no slot can be empty, so the count is skipped.
    if (nargs < capacity && missing_count(slots) > 0) {
        set_missing_arguments(slots);
        return false;
    }
    return true;
}

}  // namespace python_module
