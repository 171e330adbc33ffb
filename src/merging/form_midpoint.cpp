/*
 * Averages two near points component by component, so (2, 4) and (6, 10) give (4, 7).
 */
#include "merging/form_midpoint.hpp"

#include "merging/plane_point.hpp"

namespace merging {

tables::float_vector form_midpoint(const tables::float_vector& near_point,
                                   const tables::float_vector& connected_near_point) {
    // Runs before near_point is copied and indexed, and ahead of the other point's check, so its
    // failure is reported first.
    static_cast<void>(as_plane_point(near_point));  // the length check only
    const plane_point other = as_plane_point(connected_near_point);
    tables::float_vector midpoint = near_point;
    midpoint[0] += other.x;
    midpoint[1] += other.y;
    midpoint[0] *= 0.5;
    midpoint[1] *= 0.5;
    return midpoint;
}

}  // namespace merging
