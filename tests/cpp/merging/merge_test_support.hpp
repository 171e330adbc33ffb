/*
 * Builds small tables and vectors from literal values, compares results bit for bit, and turns a
 * thrown internal failure into a value that a test can check. A test makes its input with vec and
 * the table builders, hands the call under test to run, and reads the kind and message of the
 * outcome. The kind is derived from the message text alone, so kind_of depends on the exact
 * wording of those messages.
 */
#pragma once

// Small builders and checks shared by the merge tests.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "failure/internal_failure.hpp"
#include "tables/float_matrix.hpp"
#include "tables/float_vector.hpp"

namespace merge_test {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

using record = std::vector<double>;

inline tables::float_vector vec(std::initializer_list<double> values) {
    return tables::float_vector(std::vector<double>(values));
}
inline tables::float_vector vec(const record& values) { return tables::float_vector(values); }

// records x columns values stored record by record; all records as long as `columns`.
inline tables::float_matrix table(std::size_t columns, const std::vector<record>& records) {
    tables::float_storage storage = tables::float_storage::allocate(records.size() * columns);
    for (std::size_t r = 0; r < records.size(); ++r) {
        EXPECT_EQ(records[r].size(), columns) << "test table record " << r;
        for (std::size_t c = 0; c < columns; ++c) storage.data()[r * columns + c] = records[r][c];
    }
    return tables::float_matrix::row_major(std::move(storage), records.size(), columns);
}
// Takes the column count from the first record. An empty list gives a table of 0 columns, so a
// test that needs an empty table with columns calls the overload with an explicit count.
inline tables::float_matrix table(const std::vector<record>& records) {
    return table(records.empty() ? 0 : records.front().size(), records);
}

// The same table stored column by column, with the records in reverse order.
inline tables::float_matrix reversed_column_major(std::size_t columns, const std::vector<record>& records) {
    const std::size_t count = records.size();
    tables::float_storage storage = tables::float_storage::allocate(count * columns);
    // Element [r, c] at (count - 1 - r) + c * count.
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t c = 0; c < columns; ++c) storage.data()[(count - 1 - r) + c * count] = records[r][c];
    // The record stride is -1 and the column stride is count, starting from offset count - 1, the
    // place of record 0. With 3 records of 2 columns, record 0 lies at 2 and 5, and record 2 at 0
    // and 3. An empty table takes offset 0, since count - 1 would wrap around in the unsigned
    // type.
    return tables::float_matrix(std::move(storage), count, columns, -1, static_cast<std::ptrdiff_t>(count),
                                count == 0 ? 0 : count - 1);
}

// A table with records but no columns: no storage is needed.
inline tables::float_matrix records_without_columns(std::size_t records) {
    return tables::float_matrix(tables::float_storage(), records, 0, 0, 0, 0);
}

// A row_information record: key_a, three unread columns, key_b, three anchors.
inline record row_information_record(double key_a, double key_b, std::initializer_list<double> anchors) {
    // key_a lands in column 0, key_b in column 4, and the anchors follow from column 5: (1, 2, {0,
    // 0, 1, 1, 2, 2}) gives {1, -1, -1, -1, 2, 0, 0, 1, 1, 2, 2}.
    record values{key_a, -1.0, -1.0, -1.0, key_b};
    values.insert(values.end(), anchors);
    return values;
}

// Plain == would call a NaN unequal to itself and 0.0 equal to -0.0; comparing the bit patterns
// settles both.
inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Equal value by value, bit for bit (NaN payloads and signed zeros count).
inline ::testing::AssertionResult same_bits(const tables::float_vector& actual, const tables::float_vector& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "length " << actual.size() << " instead of " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (bits(actual[i]) != bits(expected[i]))
            return ::testing::AssertionFailure()
                   << "value " << i << " is " << actual[i] << " instead of " << expected[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_records(const std::vector<tables::float_vector>& actual,
                                               const std::vector<record>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " records instead of " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ::testing::AssertionResult same = same_bits(actual[i], vec(expected[i]));
        if (!same) return ::testing::AssertionFailure() << "record " << i << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

// The kinds of internal failure, told apart by their messages.
enum class failure_kind {
    none,
    index_out_of_bounds,
    row_information_not_found,
    incompatible_shape,
    lock_poisoned,
    other
};

inline const char* name_of(failure_kind kind) {
    switch (kind) {
        case failure_kind::none: return "none";
        case failure_kind::index_out_of_bounds: return "index_out_of_bounds";
        case failure_kind::row_information_not_found: return "row_information_not_found";
        case failure_kind::incompatible_shape: return "incompatible_shape";
        case failure_kind::lock_poisoned: return "lock_poisoned";
        case failure_kind::other: return "other";
    }
    return "?";
}

inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
inline bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first match wins, and a message that fits no pattern gives other, never none, so a reworded
// message shows up as a wrong kind and does not pass for success. The shape message is matched by
// its end, so its beginning may vary.
inline failure_kind kind_of(const std::string& message) {
    if (starts_with(message, "index out of bounds")) return failure_kind::index_out_of_bounds;
    if (starts_with(message, "a value that had to be present is missing"))
        return failure_kind::row_information_not_found;
    if (ends_with(message, "incompatible shapes")) return failure_kind::incompatible_shape;
    if (starts_with(message, "a lock that had to be taken is poisoned by an earlier failure"))
        return failure_kind::lock_poisoned;
    return failure_kind::other;
}

struct outcome {
    failure_kind kind = failure_kind::none;
    std::string message;
};

// Runs `work` and tells which internal failure, if any, ended it.
template <class Work>
outcome run(Work&& work) {
    // Only an internal_failure becomes an outcome; an exception of another type passes through to
    // the caller. Without a failure the outcome keeps its defaults, kind none and an empty
    // message.
    try {
        std::forward<Work>(work)();
        return {};
    } catch (const failure::internal_failure& caught) {
        return {kind_of(caught.message()), caught.message()};
    }
}

}  // namespace merge_test
