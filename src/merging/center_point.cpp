#include "merging/center_point.hpp"

#include "merging/plane_point.hpp"

namespace merging {
namespace {

// Starts from zero and adds the component products in index order; the
// leading 0.0 + matters for signed zeros, so it is not folded away.
double dot(plane_point a, plane_point b) noexcept {
    double sum = 0.0;
    sum += a.x * b.x;
    sum += a.y * b.y;
    return sum;
}

}  // namespace

tables::float_vector center_point(const tables::float_vector& far_point, const tables::float_vector& near_point,
                                  const tables::float_vector& midpoint) {
    const plane_point far = as_plane_point(far_point);
    const plane_point near = as_plane_point(near_point);
    const plane_point mid = as_plane_point(midpoint);

    const plane_point u{far.x - near.x, far.y - near.y};
    const plane_point v{mid.x - near.x, mid.y - near.y};
    const double vu = dot(v, u);
    const double uu = dot(u, u);
    const double t = vu / uu;

    tables::float_vector center(2);
    center[0] = near.x + u.x * t;
    center[1] = near.y + u.y * t;
    return center;
}

}  // namespace merging
