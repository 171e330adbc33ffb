#pragma once

#include "tables/float_vector.hpp"

namespace merging {

// A point of the merge geometry, (x, y), as plain values for the arithmetic.
struct plane_point {
    double x;
    double y;
};

// The two components of a geometry point. Every point of the merge is built
// two values long; any other length is a broken precondition and raises an
// internal failure (incompatible shapes).
plane_point as_plane_point(const tables::float_vector& point);

}  // namespace merging
