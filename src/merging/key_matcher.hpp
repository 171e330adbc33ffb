#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace merging {

// The float64 values whose key conversion gives one key, as a test on the raw
// value, so that a scan matches each record without converting it. The
// values of a key k form one set:
//   k = 0:                 everything below 1, with NaN, the negatives and -0.0;
//   1 <= k < 2^53:         [k, k + 1);
//   2^53 <= k < 2^64 - 1:  k alone where k is a double, else nothing (doubles
//                          there are whole numbers, at least 2 apart);
//   k = 2^64 - 1:          2^64 and above, +infinity included.
// Each set is a range [lower, upper), or for k = 0 the complement of one.
// The tests are ordered comparisons, false for NaN, and an upper bound of NaN
// bounds nothing, since no value is >= NaN.
class key_matcher {
public:
    static constexpr key_matcher for_key(std::uint64_t key) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double infinity = std::numeric_limits<double>::infinity();
        constexpr double two_to_the_53 = 9007199254740992.0;
        constexpr double two_to_the_64 = 18446744073709551616.0;
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

        if (key == 0) return key_matcher(1.0, nan, true);
        if (key == largest) return key_matcher(two_to_the_64, nan, false);
        const double lower = static_cast<double>(key);  // exact below 2^53, rounded above
        if (lower < two_to_the_53) return key_matcher(lower, lower + 1.0, false);
        // Rounding may reach 2^64, which no key below the largest stands for.
        if (lower >= two_to_the_64 || static_cast<std::uint64_t>(lower) != key)
            return key_matcher(infinity, infinity, false);  // empty
        // The next double up, as the bits of a positive double count upward.
        return key_matcher(lower, std::bit_cast<double>(std::bit_cast<std::uint64_t>(lower) + 1), false);
    }

    // Branch-free (bitwise operators), so that a scan over many values vectorises.
    constexpr bool matches(double value) const noexcept {
        return ((value >= lower_) & !(value >= upper_)) != complement_;
    }

    constexpr double lower() const noexcept { return lower_; }
    constexpr double upper() const noexcept { return upper_; }
    constexpr bool complement() const noexcept { return complement_; }

private:
    constexpr key_matcher(double lower, double upper, bool complement) noexcept
        : lower_(lower), upper_(upper), complement_(complement) {}

    double lower_;
    double upper_;
    bool complement_;
};

}  // namespace merging
