#pragma once

#include <chrono>
#include <cstdint>

namespace progress {

// Items per second, smoothed twice with exponential weights that decay to a
// tenth over 15 seconds; both averages are corrected for the weight the empty
// start still holds. Times count from the display's creation.
class rate_estimate {
public:
    // The position `position` reached at time `at`. Ignored unless both moved on
    // since the last recorded sample.
    void record(std::uint64_t position, std::chrono::nanoseconds at) noexcept;

    // The estimated rate at time `at`, not earlier than the last sample; 0 at the
    // display's creation time.
    double rate_at(std::chrono::nanoseconds at) const noexcept;

private:
    double smoothed_ = 0;         // S
    double double_smoothed_ = 0;  // D
    std::uint64_t previous_position_ = 0;
    std::chrono::nanoseconds previous_time_{0};
};

}  // namespace progress
