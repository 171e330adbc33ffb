#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tables {

// Owned one-dimensional float64 values: a point record, or a point of the merge geometry.
class float_vector {
public:
    float_vector() = default;
    explicit float_vector(std::size_t size) : values_(size) {}
    explicit float_vector(std::span<const double> values) : values_(values.begin(), values.end()) {}

    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }

    // Unchecked access, for indices the caller has already proven valid.
    double operator[](std::size_t index) const noexcept { return values_[index]; }
    double& operator[](std::size_t index) noexcept { return values_[index]; }

    // Checked access: an index past the end raises index_out_of_bounds.
    double at(std::size_t index) const;

    const double* data() const noexcept { return values_.data(); }
    double* data() noexcept { return values_.data(); }
    std::span<const double> values() const noexcept { return values_; }

    friend bool operator==(const float_vector&, const float_vector&) = default;

private:
    std::vector<double> values_;
};

}  // namespace tables
