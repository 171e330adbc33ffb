/*
 * Turns a geometry point of variable length into a fixed pair, letting later arithmetic use plain
 * doubles without checking lengths again.
 */
#include "merging/plane_point.hpp"

#include <string>

#include "failure/internal_failure.hpp"

namespace merging {

plane_point as_plane_point(const tables::float_vector& point) {
    // Checked before the reads below, which need both values to exist.
    if (point.size() != 2)
        failure::raise_internal_failure("a point of the merge geometry holds " + std::to_string(point.size()) +
                                        " values instead of (x, y): incompatible shapes");
    return plane_point{point[0], point[1]};
}

}  // namespace merging
