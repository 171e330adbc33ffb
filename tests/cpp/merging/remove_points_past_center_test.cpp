#include "merging/remove_points_past_center.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"
#include "merging/center_point.hpp"

namespace {

using merge_test::failure_kind;
using merge_test::inf;
using merge_test::nan;
using merge_test::record;
using merge_test::same_bits;
using merge_test::same_records;
using merge_test::vec;

// One overlap: near_point Q, far_point and midpoint, and the tolerance.
struct overlap {
    tables::float_vector far_point;
    tables::float_vector near_point;
    tables::float_vector midpoint;
    double tolerance;
};

merging::point_records points(const std::vector<record>& records) {
    merging::point_records list;
    for (const record& values : records) list.push_back(vec(values));
    return list;
}

bool retains(const overlap& o, double x, double y) {
    const merging::point_records kept =
        merging::remove_points_past_center(points({{1, 2, x, y}}), o.far_point, o.near_point, o.midpoint, o.tolerance);
    return kept.size() == 1;
}

// Centre (2, 2), d = sqrt(8), by the worked example; the variants mirror it into each quadrant.
overlap towards(double sx, double sy, double tolerance) {
    return overlap{vec({10 * sx, 10 * sy}), vec({0, 0}), vec({1 * sx, 3 * sy}), tolerance};
}

TEST(CenterPoint, IsTheProjectionOfTheMidpointOntoTheRowLine) {
    EXPECT_TRUE(same_bits(merging::center_point(vec({10, 10}), vec({0, 0}), vec({1, 3})), vec({2, 2})));
    EXPECT_TRUE(same_bits(merging::center_point(vec({10, 0}), vec({0, 0}), vec({1, 1})), vec({1, 0})));
    EXPECT_TRUE(same_bits(merging::center_point(vec({10, 0}), vec({0, 0}), vec({0, 5})), vec({0, 0})));
    const tables::float_vector degenerate = merging::center_point(vec({2, 3}), vec({2, 3}), vec({4, 1}));
    EXPECT_TRUE(std::isnan(degenerate[0]) && std::isnan(degenerate[1]));
}

// The dot products start from +0.0: with near (-0, 0), far (-1, 1) and
// midpoint (0, -0) both products of v . u are -0.0, so v . u is +0.0 and
// t = +0.0; then the centre's x is -0.0 + (-1 * +0.0) = -0.0. A dot product
// that started from its first product would give t = -0.0 and x = +0.0.
TEST(CenterPoint, DotProductsStartFromPlusZero) {
    const tables::float_vector center = merging::center_point(vec({-1, 1}), vec({-0.0, 0.0}), vec({0.0, -0.0}));
    EXPECT_TRUE(same_bits(center, vec({-0.0, 0.0})));
}

// With contraction, near.x + u.x * t would be fma(u.x, t, near.x) = 1.3; each
// operation rounded on its own gives the next double above it.
TEST(CenterPoint, EveryOperationIsRoundedOnItsOwn) {
    const double u_x = 3.1 - 0.1, t = 0.4;
    ASSERT_EQ(u_x, 3.0);
    ASSERT_NE(std::fma(u_x, t, 0.1), 0.1 + u_x * t);  // the values tell the two apart
    const tables::float_vector center = merging::center_point(vec({3.1, 1}), vec({0.1, 0}), vec({1.1, 1}));
    EXPECT_EQ(merge_test::bits(center[0]), merge_test::bits(0x1.4cccccccccccep+0));
    EXPECT_EQ(merge_test::bits(std::fma(u_x, t, 0.1)), merge_test::bits(1.3));
    // Case 4 with tol 0: x >= R.x. The point at x = 1.3 would be kept with a fused centre.
    const overlap o{vec({3.1, 1}), vec({0.1, 0}), vec({1.1, 1}), 0.0};
    EXPECT_FALSE(retains(o, 1.3, 0.5));
    EXPECT_TRUE(retains(o, 0x1.4cccccccccccep+0, 0.5));
}

// A row along an axis from near (0, 0) to far 10 * (sx, sy), with the midpoint
// one unit off the row so that the centre lands at (sx, sy); tol 0.5.
overlap along(double sx, double sy) {
    return overlap{vec({10 * sx, 10 * sy}), vec({0, 0}), vec({sx == 0 ? 1 : sx, sy == 0 ? 1 : sy}), 0.5};
}

struct keep_case {
    const char* name;
    overlap o;
    double x;
    double y;
    bool retained;
};

const std::vector<keep_case>& keep_cases() {
    const double d = std::sqrt(8.0);  // the distance from (2, 2) to (0, 0), as the rule computes it
    static const std::vector<keep_case> cases = {
        // Worked example: R (2, 2), Q (0, 0), case 4 with tol 0.5.
        {"case 4: beyond the centre", towards(1, 1, 0.5), 5, 5, true},
        {"case 4: on both centre bounds", towards(1, 1, 0.5), 1.5, 1.5, true},
        {"case 4: beyond near", towards(1, 1, 0.5), -1, -1, true},
        {"case 4: between", towards(1, 1, 0.5), 1, 1, false},
        {"case 4: inside tol of near", towards(1, 1, 0.5), -0.2, -0.2, false},
        {"case 4: only x past the centre bound", towards(1, 1, 0.5), 1.5, 0, false},
        {"case 4: on both near bounds", towards(1, 1, 0.5), -0.5, -0.5, true},
        {"case 4: infinite x and y", towards(1, 1, 0.5), inf, inf, true},
        {"case 4: infinities of both signs", towards(1, 1, 0.5), inf, -inf, false},
        {"case 4: nan x", towards(1, 1, 0.5), nan, 5, false},
        {"case 4: nan y", towards(1, 1, 0.5), -5, nan, false},
        // Case 2: R (-2, -2).
        {"case 2: on both centre bounds", towards(-1, -1, 0.5), -1.5, -1.5, true},
        {"case 2: x short of the centre bound", towards(-1, -1, 0.5), -1.4, -1.5, false},
        {"case 2: on both near bounds", towards(-1, -1, 0.5), 0.5, 0.5, true},
        {"case 2: x short of the near bound", towards(-1, -1, 0.5), 0.4, 1, false},
        {"case 2: nan y", towards(-1, -1, 0.5), -5, nan, false},
        // Case 3: R (-2, 2).
        {"case 3: on both centre bounds", towards(-1, 1, 0.5), -1.5, 1.5, true},
        {"case 3: y short of the centre bound", towards(-1, 1, 0.5), -1.5, 1.4, false},
        {"case 3: on both near bounds", towards(-1, 1, 0.5), 0.5, -0.5, true},
        {"case 3: y short of the near bound", towards(-1, 1, 0.5), 0.5, -0.4, false},
        {"case 3: nan x", towards(-1, 1, 0.5), nan, -5, false},
        // Case 5 proper: R (2, -2).
        {"case 5: on both centre bounds", towards(1, -1, 0.5), 1.5, -1.5, true},
        {"case 5: y short of the centre bound", towards(1, -1, 0.5), 1.5, -1.4, false},
        {"case 5: on both near bounds", towards(1, -1, 0.5), -0.5, 0.5, true},
        {"case 5: x short of the near bound", towards(1, -1, 0.5), -0.4, 0.5, false},
        // Case 1: the centre lies within tol of near; only NaN coordinates are removed.
        {"case 1: far from everything", towards(1, 1, 3), 100, -100, true},
        {"case 1: infinite x", towards(1, 1, 3), -inf, 0, true},
        {"case 1: nan x", towards(1, 1, 3), nan, 0, false},
        {"case 1: nan y", towards(1, 1, 3), 0, nan, false},
        // d equal to tol is not case 1: case 4 with bounds 2 - d and -d, which (-1, 0) misses.
        {"d equal to tol is case 4", towards(1, 1, d), -1, 0, false},
        {"d equal to tol, past the centre bound", towards(1, 1, d), 2 - d, 2 - d, true},
        // far_point equal to near_point: R is NaN, case 5, only the near quadrant can hold.
        {"far at near: upper left of near", overlap{vec({2, 3}), vec({2, 3}), vec({4, 1}), 0.5}, 0, 5, true},
        {"far at near: on the near bounds", overlap{vec({2, 3}), vec({2, 3}), vec({4, 1}), 0.5}, 1.5, 3.5, true},
        {"far at near: near itself", overlap{vec({2, 3}), vec({2, 3}), vec({4, 1}), 0.5}, 2, 3, false},
        {"far at near: lower right", overlap{vec({2, 3}), vec({2, 3}), vec({4, 1}), 0.5}, 5, 0, false},
        // A row parallel to the x axis: R (1, 0) ties Q on y, case 5.
        {"x axis, centre at larger x: along the row past the centre", along(1, 0), 5, 0, true},
        {"x axis, centre at larger x: between", along(1, 0), 0.2, 0, false},
        {"x axis, centre at larger x: behind near on the row", along(1, 0), -1, 0, false},
        {"x axis, centre at larger x: behind near above the row", along(1, 0), -1, 0.5, true},
        // Its mirror image: R (-1, 0) at smaller x takes case 2, which keeps the row's own side.
        {"x axis, centre at smaller x: along the row past the centre", along(-1, 0), -5, 0, true},
        {"x axis, centre at smaller x: between", along(-1, 0), -0.2, 0, false},
        {"x axis, centre at smaller x: behind near on the row", along(-1, 0), 1, 0, false},
        {"x axis, centre at smaller x: on both centre bounds", along(-1, 0), -0.5, 0.5, true},
        {"x axis, centre at smaller x: on both near bounds", along(-1, 0), 0.5, 0.5, true},
        {"x axis, centre at smaller x: below the near bound", along(-1, 0), 1, 0.4, false},
        // A row parallel to the y axis: R (0, -1) at smaller y ties Q on x, case 5.
        {"y axis, centre at smaller y: along the row past the centre", along(0, -1), 0, -5, true},
        {"y axis, centre at smaller y: between", along(0, -1), 0, -0.2, false},
        {"y axis, centre at smaller y: behind near on the row", along(0, -1), 0, 1, false},
        // Its mirror image: R (0, 1) at larger y takes case 4.
        {"y axis, centre at larger y: along the row past the centre", along(0, 1), 0, 5, true},
        {"y axis, centre at larger y: between", along(0, 1), 0, 0.2, false},
        {"y axis, centre at larger y: behind near on the row", along(0, 1), 0, -1, false},
        {"y axis, centre at larger y: on both centre bounds", along(0, 1), 0.5, 0.5, true},
        {"y axis, centre at larger y: on both near bounds", along(0, 1), -0.5, -0.5, true},
        {"y axis, centre at larger y: right of the near bound", along(0, 1), -0.4, -1, false},
        // -0.0 and 0.0 tie: near (0, -0) with R (-1, +0) is case 2 as well.
        {"x axis, signed zeros tie", overlap{vec({-10, 0.0}), vec({0, -0.0}), vec({-1, 1}), 0.5}, -5, 0, true},
        // The centre on near_point: case 1 for tol > 0, case 5 at near itself for tol 0.
        {"centre at near, tol > 0", overlap{vec({10, 0}), vec({0, 0}), vec({0, 5}), 0.5}, 1, 1, true},
        {"centre at near, tol 0: lower right", overlap{vec({10, 0}), vec({0, 0}), vec({0, 5}), 0.0}, 1, -1, true},
        {"centre at near, tol 0: upper left", overlap{vec({10, 0}), vec({0, 0}), vec({0, 5}), 0.0}, -1, 1, true},
        {"centre at near, tol 0: near itself", overlap{vec({10, 0}), vec({0, 0}), vec({0, 5}), 0.0}, 0, 0, true},
        {"centre at near, tol 0: upper right", overlap{vec({10, 0}), vec({0, 0}), vec({0, 5}), 0.0}, 1, 1, false},
        // tol 0: the bounds are R and Q themselves.
        {"tol 0: on the centre", towards(1, 1, 0), 2, 2, true},
        {"tol 0: just short of the centre", towards(1, 1, 0), 2, 1.9999999999999998, false},
        {"tol 0: on near", towards(1, 1, 0), 0, 0, true},
        // A negative tol never selects case 1 (d^2 = 8 < tol^2 = 9 would) and moves every bound by tol.
        {"negative tol: moved centre bound", towards(1, 1, -0.5), 2.4, 2.4, false},
        {"negative tol: on the moved centre bounds", towards(1, 1, -0.5), 2.5, 2.5, true},
        {"negative tol: near quadrant starts on the centre side", towards(1, 1, -0.5), 0.5, 0.5, true},
        {"negative tol beyond d: not case 1", towards(1, 1, -3), 4, 4, false},
        {"negative tol beyond d: near quadrant", towards(1, 1, -3), 1, 1, true},
        // A NaN tol fails case 1 and makes every bound NaN.
        {"nan tol: past the centre", towards(1, 1, nan), 5, 5, false},
        {"nan tol: beyond near", towards(1, 1, nan), -5, -5, false},
        // An infinite tol with a finite d is case 1.
        {"infinite tol", towards(1, 1, inf), -1e300, 1e300, true},
        {"infinite tol: nan y", towards(1, 1, inf), 0, nan, false},
        // Minus infinity: case 4, the near bounds are +infinity, every finite point is below them.
        {"minus infinite tol", towards(1, 1, -inf), 5, 5, true},
    };
    return cases;
}

TEST(KeepRule, RetainsExactlyThePointsOfItsCase) {
    for (const keep_case& c : keep_cases())
        EXPECT_EQ(retains(c.o, c.x, c.y), c.retained) << c.name << ": point (" << c.x << ", " << c.y << ")";
}

TEST(RemovePointsPastCenter, CopiesTheRetainedRecordsWholeInTheirOrder) {
    const std::vector<record> input = {
        {7, 3, 5, 5, -0.0, nan},      {7, 3, 1, 1, 1.0, 2.0},      {7, 3, -1, -1, -nan, 0.0},
        {7, 3, 1.5, 1.5, 9.0, -9.0}, {7, 3, nan, 5, 3.0, 4.0},
    };
    const merging::point_records row_points = points(input);
    const merging::point_records kept =
        merging::remove_points_past_center(row_points, vec({10, 10}), vec({0, 0}), vec({1, 3}), 0.5);
    EXPECT_TRUE(same_records(kept, {input[0], input[2], input[3]}));
    EXPECT_TRUE(same_records(row_points, input)) << "the input list changed";
}

TEST(RemovePointsPastCenter, EmptyListGivesEmptyListAlsoForDegenerateGeometry) {
    EXPECT_TRUE(merging::remove_points_past_center({}, vec({10, 10}), vec({0, 0}), vec({1, 3}), 0.5).empty());
    EXPECT_TRUE(merging::remove_points_past_center({}, vec({2, 3}), vec({2, 3}), vec({nan, nan}), nan).empty());
}

TEST(RemovePointsPastCenter, RecordsShorterThanFourColumnsFailBeforeAnyComparison) {
    // tol 3 is case 1, which would retain (5, 5) if the record were long enough.
    for (const record& short_record : {record{7, 3, 5}, record{7, 3}, record{}}) {
        const merge_test::outcome outcome = merge_test::run([&] {
            merging::remove_points_past_center(points({short_record}), vec({10, 10}), vec({0, 0}), vec({1, 3}), 3);
        });
        EXPECT_EQ(outcome.kind, failure_kind::index_out_of_bounds) << short_record.size() << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("index 3 of a dimension of size " + std::to_string(short_record.size())),
                  std::string::npos)
            << outcome.message;
    }
}

TEST(RemovePointsPastCenter, AShortRecordFailsWhereverItStands) {
    // The first record is long enough and retained; the second is short.
    const merging::point_records row_points = {vec({7, 3, 5, 5}), vec({7, 3, 5})};
    const merge_test::outcome outcome = merge_test::run([&] {
        merging::remove_points_past_center(row_points, vec({10, 10}), vec({0, 0}), vec({1, 3}), 0.5);
    });
    EXPECT_EQ(outcome.kind, failure_kind::index_out_of_bounds) << outcome.message;
}

TEST(RemovePointsPastCenter, PointsOfAnotherLengthAreIncompatibleShapes) {
    const merge_test::outcome outcome = merge_test::run([] {
        merging::remove_points_past_center({}, vec({10, 10, 0}), vec({0, 0}), vec({1, 3}), 0.5);
    });
    EXPECT_EQ(outcome.kind, failure_kind::incompatible_shape) << outcome.message;
}

}  // namespace
