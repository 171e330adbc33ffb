#include "merging/keep_rule.hpp"

#include <cmath>

namespace merging {

keep_rule::keep_rule(plane_point center, plane_point near, double tolerance) noexcept
    : center_(center), near_(near), tolerance_(tolerance), case_(classify(center, near, tolerance)) {}

keep_rule::overlap_case keep_rule::classify(plane_point center, plane_point near, double tolerance) noexcept {
    const double dx = center.x - near.x;
    const double dy = center.y - near.y;
    // d itself against tol, not d squared against tol squared: they differ for a negative tol.
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < tolerance) return overlap_case::within_tolerance;
    // On a tie on one axis that axis keeps the last case's direction (x
    // increasing, y decreasing) and the other follows R - Q, so that a row
    // exactly parallel to an axis keeps its own side whichever way it points.
    // R = Q and NaN fall to the last case.
    if (center.x < near.x && center.y <= near.y) return overlap_case::lower_x_lower_y;
    if (center.x < near.x && center.y > near.y) return overlap_case::lower_x_higher_y;
    if (center.x >= near.x && center.y > near.y) return overlap_case::higher_x_higher_y;
    return overlap_case::higher_x_lower_y_or_other;
}

bool keep_rule::retains(const tables::float_vector& point_record) const {
    const double y = point_record.at(3);  // the checked read guards both coordinates
    const double x = point_record[2];
    const plane_point r = center_;
    const plane_point q = near_;
    const double tol = tolerance_;

    // Every bound is rounded to a float64 on its own before x or y meets it;
    // comparisons with NaN are false, so a NaN x, y or bound never retains.
    switch (case_) {
        case overlap_case::within_tolerance:
            return !std::isnan(x) && !std::isnan(y);
        case overlap_case::lower_x_lower_y: {
            const double center_x = r.x + tol, center_y = r.y + tol;
            const double near_x = q.x + tol, near_y = q.y + tol;
            return (x <= center_x && y <= center_y) || (x >= near_x && y >= near_y);
        }
        case overlap_case::lower_x_higher_y: {
            const double center_x = r.x + tol, center_y = r.y - tol;
            const double near_x = q.x + tol, near_y = q.y - tol;
            return (x <= center_x && y >= center_y) || (x >= near_x && y <= near_y);
        }
        case overlap_case::higher_x_higher_y: {
            const double center_x = r.x - tol, center_y = r.y - tol;
            const double near_x = q.x - tol, near_y = q.y - tol;
            return (x >= center_x && y >= center_y) || (x <= near_x && y <= near_y);
        }
        case overlap_case::higher_x_lower_y_or_other: {
            const double center_x = r.x - tol, center_y = r.y + tol;
            const double near_x = q.x - tol, near_y = q.y + tol;
            return (x >= center_x && y <= center_y) || (x <= near_x && y >= near_y);
        }
    }
    return false;  // unreachable: every case returns
}

}  // namespace merging
