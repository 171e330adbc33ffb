#pragma once

#include <cstdint>
#include <limits>

namespace merging {

// A row key stored as float64, as the unsigned integer it stands for: the
// integer part (truncation toward zero); NaN and every negative value give 0;
// 2^64 and above, +infinity included, give the largest value.
//
// It gives a crop row's keys; the scans match records against them without
// converting (key_matcher).
constexpr std::uint64_t convert_key(double value) noexcept {
    constexpr double two_to_the_63 = 9223372036854775808.0;
    constexpr double two_to_the_64 = 18446744073709551616.0;
    // NaN fails the comparison and so lands with the negatives (and -0.0).
    const double non_negative = value > 0.0 ? value : 0.0;
    if (non_negative >= two_to_the_63) [[unlikely]] {
        if (non_negative >= two_to_the_64) return std::numeric_limits<std::uint64_t>::max();
        // Below 2^64 a double above 2^63 is a whole number; set the top bit back.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(non_negative - two_to_the_63)) |
               (std::uint64_t{1} << 63);
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(non_negative));
}

}  // namespace merging
