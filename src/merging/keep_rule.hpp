#pragma once

#include "merging/plane_point.hpp"
#include "tables/float_vector.hpp"

namespace merging {

// Whether a point record survives the overlap with one connected row, given
// the overlap's centre R, the crop row's near anchor Q and the tolerance.
// Within tolerance of Q (d < tol) every point without a NaN coordinate stays.
// Otherwise the signs of R - Q fix a direction on each axis (on a tie, x
// increasing or y decreasing; for R = Q and NaN both), and a point stays when
// it lies in the quadrant at and beyond R in that direction, reaching tol back
// towards Q, or in the quadrant beyond Q in the opposite direction, starting
// tol away from Q.
class keep_rule {
public:
    keep_rule(plane_point center, plane_point near, double tolerance) noexcept;

    // Reads x from column 2 and y from column 3; a record shorter than four
    // columns raises index_out_of_bounds before any comparison.
    bool retains(const tables::float_vector& point_record) const;

private:
    // The first that holds, in this order, decides.
    enum class overlap_case {
        within_tolerance,           // d < tol
        lower_x_lower_y,            // R.x < Q.x and R.y <= Q.y
        lower_x_higher_y,           // R.x < Q.x and R.y > Q.y
        higher_x_higher_y,          // R.x >= Q.x and R.y > Q.y
        higher_x_lower_y_or_other,  // R.x > Q.x and R.y < Q.y, the other ties, R = Q, or a NaN
    };

    static overlap_case classify(plane_point center, plane_point near, double tolerance) noexcept;

    plane_point center_;
    plane_point near_;
    double tolerance_;
    overlap_case case_;
};

}  // namespace merging
