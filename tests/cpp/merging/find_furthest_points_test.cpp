/*
 * Checks which anchors find_furthest_points picks from the tails of two rows. Among the nine pairs
 * of a crop anchor and a connected anchor, the first with the largest distance wins; its crop
 * anchor is the far point. The near points are the first anchor of each row that is not in that
 * pair. A table drives these checks, with cases for ties, NaN, infinities, overflow and underflow,
 * and further tests cover NaN bits and tails of the wrong length.
 */
#include "merging/find_furthest_points.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::inf;
using merge_test::nan;
using merge_test::same_bits;
using merge_test::vec;

// A row tail: key_b, then the three anchors.
tables::float_vector tail(std::initializer_list<double> anchors) {
    // 42 fills the slot of key_b. It appears in none of the expected points, so a read shifted
    // onto the key would show.
    std::vector<double> values{42.0};
    values.insert(values.end(), anchors);
    return tables::float_vector(values);
}

// Two input tails and the three points expected from them. The far and near points come from the
// crop row; the connected row gives only its near point, not its anchor of the furthest pair.
struct furthest_case {
    const char* name;
    tables::float_vector crop_row_tail;
    tables::float_vector connected_row_tail;
    tables::float_vector far_point;
    tables::float_vector near_point;
    tables::float_vector connected_near_point;
};

// Anchor values named by row and index, so that each expected point names its source.
const std::vector<furthest_case>& furthest_cases() {
    // Pair (i, j) joins crop anchor i to connected anchor j, tried in the order (0, 0), (0, 1),
    // (0, 2), (1, 0) and so on. In the first case (1, 1) and (51, 2) lie furthest apart, so crop
    // anchor 0 is far. Crop anchor 1 at (11, 1) and connected anchor 0 at (31, 2) are then near,
    // being the first ones left in their rows.
    static const std::vector<furthest_case> cases = {
        {"largest distance at pair (0, 2)", tail({1, 1, 11, 1, 21, 1}), tail({31, 2, 41, 2, 51, 2}), vec({1, 1}),
         vec({11, 1}), vec({31, 2})},
        {"crop anchors reversed: pair (2, 2)", tail({21, 1, 11, 1, 1, 1}), tail({31, 2, 41, 2, 51, 2}), vec({1, 1}),
         vec({21, 1}), vec({31, 2})},
        {"all anchors at one position: pair (0, 0)", tail({5, 5, 5, 5, 5, 5}), tail({5, 5, 5, 5, 5, 5}),
         vec({5, 5}), vec({5, 5}), vec({5, 5})},
        // A at (0, 0), B on a circle of radius 5 around it: nine equal distances.
        {"nine equal positive distances: pair (0, 0)", tail({0, 0, 0, 0, 0, 0}), tail({3, 4, -5, 0, 0, -5}),
         vec({0, 0}), vec({0, 0}), vec({-5, 0})},
        // (0, 2) and (1, 0) both at distance 10, every other pair closer: the earlier pair wins.
        {"tie between (0, 2) and (1, 0)", tail({0, 0, 2, 0, 1, 0}), tail({-8, 0, 1, 0, 10, 0}), vec({0, 0}),
         vec({2, 0}), vec({-8, 0})},
        {"furthest pair (1, 1)", tail({0, 0, -9, 0, 1, 0}), tail({2, 0, 9, 0, 3, 0}), vec({-9, 0}), vec({0, 0}),
         vec({2, 0})},
        {"furthest pair (2, 2)", tail({0, 0, 1, 0, -9, 0}), tail({2, 0, 3, 0, 9, 0}), vec({-9, 0}), vec({0, 0}),
         vec({2, 0})},
        {"furthest pair (0, 1)", tail({-9, 0, 0, 0, 1, 0}), tail({2, 0, 9, 0, 3, 0}), vec({-9, 0}), vec({0, 0}),
         vec({2, 0})},
        {"near anchors are never the closest ones", tail({0, 0, 5, 0, 9, 0}), tail({20, 0, 30, 0, 11, 0}),
         vec({0, 0}), vec({5, 0}), vec({20, 0})},
        // Every distance through anchor 0 of either row is NaN and never wins.
        {"nan coordinates never win", tail({nan, 0, 0, 0, 1, 0}), tail({nan, 0, 5, 0, 3, 0}), vec({0, 0}),
         vec({nan, 0}), vec({nan, 0})},
        {"all distances nan: pair (0, 0)", tail({nan, 1, nan, 2, nan, 3}), tail({4, nan, 5, nan, 6, nan}),
         vec({nan, 1}), vec({nan, 2}), vec({5, nan})},
        // dx squared overflows at (0, 0) already; the exactly larger (0, 1) does not replace it.
        {"first infinite distance wins", tail({0, 0, 1, 0, 2, 0}), tail({1e200, 0, 1e201, 0, 3, 0}), vec({0, 0}),
         vec({1, 0}), vec({1e201, 0})},
        {"infinite coordinate gives an infinite distance", tail({0, 0, 1, 0, 2, 0}), tail({5, 0, 6, 0, -inf, 0}),
         vec({0, 0}), vec({1, 0}), vec({5, 0})},
        // inf - inf is NaN on every pair through anchor 0 of A; (1, 0) is the first infinite one.
        {"same-sign infinities give nan", tail({inf, 0, 0, 0, 1, 0}), tail({inf, 0, inf, 0, inf, 0}), vec({0, 0}),
         vec({inf, 0}), vec({inf, 0})},
        // Both squared differences underflow to zero: no distance beats +0.0.
        {"underflowing squares give distance zero", tail({0, 0, 1e-200, 0, 2e-200, 0}),
         tail({3e-200, 0, 4e-200, 1e-200, 5e-200, 0}), vec({0, 0}), vec({1e-200, 0}), vec({4e-200, 1e-200})},
        {"signed zeros are one position and are copied as they are", tail({-0.0, 0.0, 0.0, -0.0, -0.0, -0.0}),
         tail({0.0, -0.0, -0.0, -0.0, 0.0, 0.0}), vec({-0.0, 0.0}), vec({0.0, -0.0}), vec({-0.0, -0.0})},
        // Squared, 2 and 2 + 2^-51 differ; their roots round to the same double,
        // so (0, 1) ties with (0, 0) and does not replace it.
        {"a tie that only the square root makes: pair (0, 0)", tail({0, 0, 0.5, 0.5, 0.5, 0.5}),
         tail({1, 1, 1, 1 + 0x1p-52, 0.5, 0.5}), vec({0, 0}), vec({0.5, 0.5}), vec({1, 1 + 0x1p-52})},
        {"far and near may hold equal coordinates", tail({0, 0, 0, 0, 1, 1}), tail({5, 5, 6, 6, 2, 2}),
         vec({0, 0}), vec({0, 0}), vec({5, 5})},
    };
    return cases;
}

TEST(FindFurthestPoints, ChoosesTheFirstFurthestPairAndItsNearAnchors) {
    for (const furthest_case& c : furthest_cases()) {
        // Copies from before the call, so that the last two checks can tell whether it wrote to
        // its inputs.
        const tables::float_vector crop_before = c.crop_row_tail;
        const tables::float_vector connected_before = c.connected_row_tail;
        const merging::furthest_points points = merging::find_furthest_points(c.crop_row_tail, c.connected_row_tail);
        // Values are compared by their bits because == would not do: a NaN never equals itself,
        // and -0.0 equals 0.0.
        EXPECT_TRUE(same_bits(points.far_point, c.far_point)) << c.name << ": far_point";
        EXPECT_TRUE(same_bits(points.near_point, c.near_point)) << c.name << ": near_point";
        EXPECT_TRUE(same_bits(points.connected_near_point, c.connected_near_point))
            << c.name << ": connected_near_point";
        EXPECT_TRUE(same_bits(c.crop_row_tail, crop_before)) << c.name << ": crop_row_tail changed";
        EXPECT_TRUE(same_bits(c.connected_row_tail, connected_before)) << c.name << ": connected_row_tail changed";
    }
}

TEST(FindFurthestPoints, NanPayloadsAreCopiedAsTheyStand) {
    // A NaN with extra low bits set, so that a default NaN put in its place would be noticed.
    const double payload = std::bit_cast<double>(std::uint64_t{0x7ff8000000012345});
    // Distances through anchor 0 of either row are NaN, so (1, 2), from (2, 2) to (6, 6), is the
    // furthest pair. Both anchors 0 are then the near points, and the payload must come back in
    // their x.
    const merging::furthest_points points =
        merging::find_furthest_points(tail({payload, 1, 2, 2, 3, 3}), tail({payload, 4, 5, 5, 6, 6}));
    EXPECT_EQ(merge_test::bits(points.near_point[0]), merge_test::bits(payload));
    EXPECT_EQ(merge_test::bits(points.connected_near_point[0]), merge_test::bits(payload));
}

struct shape_case {
    const char* name;
    tables::float_vector crop_row_tail;
    tables::float_vector connected_row_tail;
    const char* row_named;  // the tail that the failure is about
};

// A valid tail has 1 + 3 * 2 = 7 values, so six and eight test the lengths on either side. When
// both tails are wrong, the failure has to name the crop row, which fixes the order of the checks.
TEST(FindFurthestPoints, TailsNotSevenValuesLongAreIncompatibleShapesCropRowFirst) {
    const tables::float_vector good = tail({0, 0, 1, 1, 2, 2});
    const shape_case cases[] = {
        {"crop tail of six", vec({1, 2, 3, 4, 5, 6}), good, "crop"},
        {"crop tail of eight", vec({1, 2, 3, 4, 5, 6, 7, 8}), good, "crop"},
        {"connected tail of six", good, vec({1, 2, 3, 4, 5, 6}), "connected"},
        {"connected tail of eight", good, vec({1, 2, 3, 4, 5, 6, 7, 8}), "connected"},
        {"empty connected tail", good, tables::float_vector(), "connected"},
        {"both wrong", vec({1, 2, 3, 4, 5, 6}), vec({1, 2, 3, 4, 5, 6, 7, 8}), "crop"},
    };
    for (const shape_case& c : cases) {
        // The failure comes back as a kind and a message, so one case that fails as expected does
        // not keep the later ones from running.
        const merge_test::outcome outcome =
            merge_test::run([&] { merging::find_furthest_points(c.crop_row_tail, c.connected_row_tail); });
        EXPECT_EQ(outcome.kind, failure_kind::incompatible_shape) << c.name << ": " << outcome.message;
        // Only the words naming the row are looked for, which leaves the rest of the message free
        // to change.
        EXPECT_NE(outcome.message.find(std::string("the ") + c.row_named + " row"), std::string::npos)
            << c.name << ": " << outcome.message;
    }
}

}  // namespace
