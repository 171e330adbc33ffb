/*
 * Filters one row's records against a single overlap: the three points give a centre, the centre
 * and near point give a keep rule, and the records it retains are copied out in input order.
 */
#include "merging/remove_points_past_center.hpp"

#include "merging/center_point.hpp"
#include "merging/keep_rule.hpp"
#include "merging/plane_point.hpp"

namespace merging {

point_records remove_points_past_center(const point_records& row_points, const tables::float_vector& far_point,
                                        const tables::float_vector& near_point, const tables::float_vector& midpoint,
                                        double tolerance) {
    // The centre is computed even for an empty list: the geometry has no shortcut.
    const plane_point center = as_plane_point(center_point(far_point, near_point, midpoint));
    // One rule serves the whole list, because centre, near point and tolerance do not change
    // between records.
    const keep_rule rule(center, as_plane_point(near_point), tolerance);

    point_records retained;
    for (const tables::float_vector& record : row_points)
        if (rule.retains(record)) append_record(retained, record);
    return retained;
}

}  // namespace merging
