#include "merging/find_furthest_points.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "failure/internal_failure.hpp"

namespace merging {
namespace {

constexpr std::size_t anchor_count = 3;
// key_b, then two values per anchor.
constexpr std::size_t tail_length = 1 + 2 * anchor_count;

// The anchors of one row, read in place from its tail.
class anchor_points {
public:
    explicit anchor_points(const tables::float_vector& tail, const char* row) : tail_(tail) {
        if (tail.size() != tail_length)
            failure::raise_internal_failure(std::string("cannot lay out the ") + row + " row's information tail of " +
                                            std::to_string(tail.size()) + " values as key_b and " +
                                            std::to_string(anchor_count) + " anchor points of (x, y): incompatible shapes");
    }

    double x(std::size_t anchor) const noexcept { return tail_[1 + 2 * anchor]; }
    double y(std::size_t anchor) const noexcept { return tail_[2 + 2 * anchor]; }
    tables::float_vector copy(std::size_t anchor) const {
        tables::float_vector point(2);
        point[0] = x(anchor);
        point[1] = y(anchor);
        return point;
    }

private:
    const tables::float_vector& tail_;
};

// Six separate operations, crop row minus connected row; never a scaled hypotenuse.
double distance(const anchor_points& a, std::size_t i, const anchor_points& b, std::size_t j) {
    const double dx = a.x(i) - b.x(j);
    const double dy = a.y(i) - b.y(j);
    const double dx_squared = dx * dx;
    const double dy_squared = dy * dy;
    return std::sqrt(dx_squared + dy_squared);
}

// The near anchor of a row: anchor 0 unless anchor 0 is the row's point of the pair.
std::size_t near_anchor(std::size_t anchor_of_pair) noexcept { return anchor_of_pair == 0 ? 1 : 0; }

}  // namespace

furthest_points find_furthest_points(const tables::float_vector& crop_row_tail,
                                     const tables::float_vector& connected_row_tail) {
    const anchor_points crop(crop_row_tail, "crop");
    const anchor_points connected(connected_row_tail, "connected");

    // Strictly greater: a later pair at an equal distance, or a NaN distance, never wins.
    double furthest = +0.0;
    std::size_t best_crop = 0;
    std::size_t best_connected = 0;
    for (std::size_t i = 0; i < anchor_count; ++i) {
        for (std::size_t j = 0; j < anchor_count; ++j) {
            const double d = distance(crop, i, connected, j);
            if (d > furthest) {
                furthest = d;
                best_crop = i;
                best_connected = j;
            }
        }
    }
    return furthest_points{crop.copy(best_crop), crop.copy(near_anchor(best_crop)),
                           connected.copy(near_anchor(best_connected))};
}

}  // namespace merging
