#include "python_module/input_copy.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "failure/internal_failure.hpp"

namespace python_module {
namespace {

constexpr std::size_t element_size = sizeof(double);

// Decimal text of an unsigned 128-bit value.
std::string decimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Storage for `counts[0] * counts[1]` values. The byte size in the message is
// the exact product, computed in 128 bits so that it is right also where it
// overflows a size_t (NumPy keeps an array's counts far below 2^125 values).
tables::float_storage storage_for(const array_layout& layout) {
    const unsigned __int128 values = static_cast<unsigned __int128>(layout.counts[0]) * layout.counts[1];
    std::optional<tables::float_storage> storage;
    if (values <= static_cast<unsigned __int128>(SIZE_MAX))
        storage = tables::float_storage::try_allocate(static_cast<std::size_t>(values));
    if (!storage) failure::raise_internal_failure("memory allocation of " + decimal(values * element_size) + " bytes failed");
    return std::move(*storage);
}

// Element strides of a block image, or nothing when the layout is no gap-free
// block: the axis with the smaller absolute stride (axis 0 on a tie) must step
// by 1, the other by the first one's count; an axis of count 1 may step by
// anything.
std::optional<std::array<std::ptrdiff_t, 2>> block_strides(const array_layout& layout) {
    if (layout.byte_strides[0] % element_size != 0 || layout.byte_strides[1] % element_size != 0) return std::nullopt;
    const std::array<std::ptrdiff_t, 2> strides = {layout.byte_strides[0] / static_cast<npy_intp>(element_size),
                                                   layout.byte_strides[1] / static_cast<npy_intp>(element_size)};
    const std::size_t first = std::abs(strides[1]) < std::abs(strides[0]) ? 1 : 0;
    const std::size_t order[2] = {first, 1 - first};
    std::size_t expected = 1;
    for (std::size_t axis : order) {
        if (layout.counts[axis] != 1 && static_cast<std::size_t>(std::abs(strides[axis])) != expected)
            return std::nullopt;
        expected *= layout.counts[axis];
    }
    return strides;
}

tables::float_matrix copy_block(const array_layout& layout, const std::array<std::ptrdiff_t, 2>& strides) {
    tables::float_storage storage = storage_for(layout);
    // Element [0, 0] sits above the lowest element by every negative step.
    std::size_t origin = 0;
    for (std::size_t axis = 0; axis < 2; ++axis)
        if (strides[axis] < 0) origin += (layout.counts[axis] - 1) * static_cast<std::size_t>(-strides[axis]);
    const char* lowest = layout.data - static_cast<std::ptrdiff_t>(origin * element_size);
    std::memcpy(storage.data(), lowest, storage.size() * element_size);
    return tables::float_matrix(std::move(storage), layout.counts[0], layout.counts[1], strides[0], strides[1], origin);
}

// Row-major, each element read at its own byte position: unaligned elements
// and byte strides that are no multiple of 8 are fine.
tables::float_matrix copy_elements(const array_layout& layout) {
    tables::float_storage storage = storage_for(layout);
    double* out = storage.data();
    for (std::size_t record = 0; record < layout.counts[0]; ++record) {
        const char* row = layout.data + static_cast<npy_intp>(record) * layout.byte_strides[0];
        for (std::size_t column = 0; column < layout.counts[1]; ++column)
            std::memcpy(out++, row + static_cast<npy_intp>(column) * layout.byte_strides[1], element_size);
    }
    return tables::float_matrix::row_major(std::move(storage), layout.counts[0], layout.counts[1]);
}

}  // namespace

tables::float_matrix copy_input(const array_layout& layout) {
    if (layout.counts[0] == 0 || layout.counts[1] == 0)
        return tables::float_matrix::row_major(tables::float_storage(), layout.counts[0], layout.counts[1]);
    if (std::optional<std::array<std::ptrdiff_t, 2>> strides = block_strides(layout)) return copy_block(layout, *strides);
    return copy_elements(layout);
}

}  // namespace python_module
