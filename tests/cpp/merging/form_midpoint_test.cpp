/*
 * Checks that the midpoint of two points is their sum, taken first, times one half, component by
 * component. The table of cases covers overflow, signed zeros and infinities, and a separate test
 * covers a NaN input.
 */
#include "merging/form_midpoint.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::inf;
using merge_test::nan;
using merge_test::same_bits;
using merge_test::vec;

// A case that expects NaN must put it in component 0, the one the loop tests for NaN.
struct midpoint_case {
    const char* name;
    tables::float_vector near_point;
    tables::float_vector connected_near_point;
    tables::float_vector midpoint;
};

TEST(FormMidpoint, SumsFirstThenScalesByOneHalf) {
    constexpr double largest = std::numeric_limits<double>::max();
    const midpoint_case cases[] = {
        {"mean of two points", vec({1, 2}), vec({3, 6}), vec({2, 4})},
        // Halving each term first would give 1e308; the sum overflows first.
        {"overflowing sum", vec({1e308, 0}), vec({1e308, 0}), vec({inf, 0})},
        {"opposite extremes", vec({largest, -largest}), vec({-largest, largest}), vec({0, 0})},
        {"negative zeros stay negative", vec({-0.0, -0.0}), vec({-0.0, -0.0}), vec({-0.0, -0.0})},
        {"mixed zeros give plus zero", vec({-0.0, 0.0}), vec({0.0, -0.0}), vec({0.0, 0.0})},
        {"opposite infinities give nan", vec({inf, 1}), vec({-inf, 1}), vec({-nan, 1})},
        {"infinity passes on", vec({inf, 1}), vec({5, 1}), vec({inf, 1})},
    };
    for (const midpoint_case& c : cases) {
        const tables::float_vector near_before = c.near_point;
        const tables::float_vector midpoint = merging::form_midpoint(c.near_point, c.connected_near_point);
        // Only NaN differs from itself. Its sign and payload may vary, so this case can't be
        // compared bit by bit as the others are.
        if (c.midpoint[0] != c.midpoint[0]) {  // NaN: only its NaN-ness is fixed by IEEE
            EXPECT_TRUE(midpoint[0] != midpoint[0]) << c.name;
            EXPECT_EQ(midpoint[1], c.midpoint[1]) << c.name;
        } else {
            // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_TRUE(same_bits(midpoint, c.midpoint)) << c.name;
        }
        EXPECT_TRUE(same_bits(c.near_point, near_before)) << c.name << ": near_point changed";
    }
}

TEST(FormMidpoint, NanComponentsPassOn) {
    const tables::float_vector midpoint = merging::form_midpoint(vec({nan, 1}), vec({1, 3}));
    EXPECT_TRUE(midpoint[0] != midpoint[0]);
    // The NaN stays in its own component: (1 + 3) / 2 is still 2.
    EXPECT_EQ(midpoint[1], 2.0);
}

}  // namespace
