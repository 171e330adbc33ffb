#pragma once

#include "tables/float_vector.hpp"

namespace merging {

// The centre of an overlap: the orthogonal projection of midpoint onto the line
// through near_point and far_point, near_point + u * t with u = far - near,
// v = midpoint - near and t = (v . u) / (u . u). Plain IEEE arithmetic, one
// rounding per operation: u = (0, 0) gives t = NaN and a NaN centre.
tables::float_vector center_point(const tables::float_vector& far_point, const tables::float_vector& near_point,
                                  const tables::float_vector& midpoint);

}  // namespace merging
