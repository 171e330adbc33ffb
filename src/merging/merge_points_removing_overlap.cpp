/*
 * Merges one crop row by selecting its points and then filtering them once per connected row. The
 * crop row's converted keys drive both the point selection and the lookup of its own record, whose
 * tail supplies the anchors for every overlap. Each connected row is then looked up by its raw
 * keys, and its anchors together with the crop row's fix the centre used to drop points. A missing
 * row_information record is raised as a failure, not skipped, so the caller gets either the full
 * result or none.
 */
#include "merging/merge_points_removing_overlap.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "failure/internal_failure.hpp"
#include "merging/find_furthest_points.hpp"
#include "merging/find_row_information_record.hpp"
#include "merging/form_midpoint.hpp"
#include "merging/key_conversion.hpp"
#include "merging/remove_points_past_center.hpp"
#include "merging/select_point_records.hpp"

namespace merging {
namespace {

constexpr std::size_t key_a_column = 1;
constexpr std::size_t key_b_column = 2;
constexpr std::size_t max_connected_rows = 4;
// A row tail starts at key_b, column 4 of row_information.
constexpr std::size_t tail_first_column = 4;

// Pairs sit side by side from column 3: pair 0 uses columns 3 and 4, pair 3 uses columns 9 and 10.
std::size_t first_key_column(std::size_t pair) noexcept { return 2 * pair + 3; }
std::size_t second_key_column(std::size_t pair) noexcept { return 2 * pair + 4; }

// Text that reads back as the same float64.
std::string describe_key(double key) {
    // The longest finite result, such as -1.7976931348623157e+308, takes 24 characters and a
    // terminator, so 32 is enough.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", key);
    return text;
}

[[noreturn]] void raise_crop_row_record_missing(const connection_record& record, std::uint64_t key_a,
                                                std::uint64_t key_b) {
    failure::raise_internal_failure("a value that had to be present is missing: row_information holds no record for "
                                    "crop row " +
                                    std::to_string(record.record_index()) + " with the keys (" +
                                    std::to_string(key_a) + ", " + std::to_string(key_b) + ")");
}

[[noreturn]] void raise_connected_row_record_missing(const connection_record& record, double first_key,
                                                     double second_key) {
    failure::raise_internal_failure("a value that had to be present is missing: row_information holds no record for "
                                    "the connected row (" +
                                    describe_key(first_key) + ", " + describe_key(second_key) + ") of crop row " +
                                    std::to_string(record.record_index()));
}

// One overlap: the connected row's record, the furthest anchor pair, the
// midpoint of the two near anchors, and the points that pass the keep rule.
// The connected row's tail and the points live only for this step.
point_records remove_overlap_with(const connection_record& record, const point_records& row_points,
                                  const tables::float_vector& crop_row_tail,
                                  const tables::float_matrix& row_information, double first_key, double second_key,
                                  double tolerance) {
    // The keys go in unconverted, so 5.2 finds only a stored 5.2, not 5.0. A NaN second key equals
    // nothing and therefore ends in the failure below.
    const std::optional<std::size_t> found = find_connected_row_record(row_information, first_key, second_key);
    if (!found) raise_connected_row_record_missing(record, first_key, second_key);
    const tables::float_vector connected_row_tail = row_information.copy_record(*found, tail_first_column);

    // The crop row's tail must stay the first argument: far_point and near_point are taken from
    // it, and only connected_near_point comes from the other row.
    const furthest_points points = find_furthest_points(crop_row_tail, connected_row_tail);
    const tables::float_vector midpoint = form_midpoint(points.near_point, points.connected_near_point);
    return remove_points_past_center(row_points, points.far_point, points.near_point, midpoint, tolerance);
}

}  // namespace

point_records merge_points_removing_overlap(const connection_record& record,
                                            const tables::float_matrix& points_in_rows,
                                            const tables::float_matrix& row_information, double tolerance) {
    // Fractions are dropped, so 12.7 becomes key 12, and NaN or a negative value becomes key 0
    // instead of failing.
    const std::uint64_t key_a = convert_key(record.column(key_a_column));
    const std::uint64_t key_b = convert_key(record.column(key_b_column));

    point_records row_points = select_point_records(points_in_rows, key_a, key_b);

    const std::optional<std::size_t> own = find_crop_row_record(row_information, key_a, key_b);
    if (!own) raise_crop_row_record_missing(record, key_a, key_b);
    // Copied once, as the crop row's anchors are the same for every overlap. Its length is tested
    // in find_furthest_points, so a row with no connected rows never reaches that test.
    const tables::float_vector crop_row_tail = row_information.copy_record(*own, tail_first_column);

    // An empty row_points takes no shortcut: every lookup and the geometry
    // still run, with their failures.
    for (std::size_t pair = 0; pair < max_connected_rows; ++pair) {
        const double first_key = record.column(first_key_column(pair));
        // Tested before the second key is read. A NaN in column 5 leaves only pair 0 to process,
        // even if columns 7 to 10 hold keys.
        if (std::isnan(first_key)) break;  // the list ends; later pairs are not read
        const double second_key = record.column(second_key_column(pair));
        // Each pass filters the survivors of the one before, so a point stays only if it passes
        // the keep rule for every listed row.
        row_points = remove_overlap_with(record, row_points, crop_row_tail, row_information, first_key, second_key,
                                         tolerance);
    }
    return row_points;
}

}  // namespace merging
