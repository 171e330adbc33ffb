/*
 * Scans row_information from the top for the first record whose two key columns both pass a test.
 * The two public searches share one template and differ only in the tests they hand it: conversion
 * ranges for a crop row's integer keys, plain float64 equality for a connected row's raw keys.
 */
#include "merging/find_row_information_record.hpp"

#include "merging/key_matcher.hpp"

namespace merging {
namespace {

constexpr std::size_t key_a_column = 0;
constexpr std::size_t key_b_column = 4;

template <class KeyAMatches, class KeyBMatches>
std::optional<std::size_t> find_first_record(const tables::float_matrix& row_information, KeyAMatches key_a_matches,
                                             KeyBMatches key_b_matches) {
    const std::size_t records = row_information.records();
    // Comes before the column check, so a table with no records gives no match even when it has no
    // columns either.
    if (records == 0) return std::nullopt;
    row_information.require_column(key_a_column);
    for (std::size_t record = 0; record < records; ++record) {
        if (!key_a_matches(row_information.value(record, key_a_column))) continue;
        // Checked only after column 0 has matched, so a narrow table without such a match returns
        // nothing instead of failing.
        row_information.require_column(key_b_column);
        if (key_b_matches(row_information.value(record, key_b_column))) return record;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_crop_row_record(const tables::float_matrix& row_information, std::uint64_t key_a,
                                                std::uint64_t key_b) {
    // Key 7 accepts stored values from 7.0 up to but not including 8.0, so 7.9 matches here,
    // unlike in the exact search below.
    const key_matcher key_a_matcher = key_matcher::for_key(key_a);
    const key_matcher key_b_matcher = key_matcher::for_key(key_b);
    return find_first_record(
        row_information, [&](double value) { return key_a_matcher.matches(value); },
        [&](double value) { return key_b_matcher.matches(value); });
}

std::optional<std::size_t> find_connected_row_record(const tables::float_matrix& row_information, double first_key,
                                                     double second_key) {
    return find_first_record(
        row_information, [first_key](double value) { return value == first_key; },
        [second_key](double value) { return value == second_key; });
}

}  // namespace merging
