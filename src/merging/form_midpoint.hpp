#pragma once

#include "tables/float_vector.hpp"

namespace merging {

// The mean of the two near points, formed in a fresh copy of near_point: for
// each component the sum first, then the scaling by 0.5, so a sum that
// overflows gives an infinity rather than being rescued by halving first.
tables::float_vector form_midpoint(const tables::float_vector& near_point,
                                   const tables::float_vector& connected_near_point);

}  // namespace merging
