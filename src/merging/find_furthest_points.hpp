#pragma once

#include "tables/float_vector.hpp"

namespace merging {

// The three points of one overlap, each (x, y): the crop row's anchor of the
// furthest anchor pair, the crop row's near anchor, and the connected row's
// near anchor.
struct furthest_points {
    tables::float_vector far_point;
    tables::float_vector near_point;
    tables::float_vector connected_near_point;
};

// Takes the crop row's and a connected row's row tails (key_b followed by the
// three anchors x0, y0, x1, y1, x2, y2) and finds the pair of anchors, one of
// each row, that lie furthest apart; the first such pair in (crop anchor,
// connected anchor) order wins ties. A row's near anchor is anchor 0, or
// anchor 1 when anchor 0 belongs to the furthest pair. A tail that is not
// seven values long raises incompatible_shape, the crop row's tail tested first.
furthest_points find_furthest_points(const tables::float_vector& crop_row_tail,
                                     const tables::float_vector& connected_row_tail);

}  // namespace merging
