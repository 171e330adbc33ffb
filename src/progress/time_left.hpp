#pragma once

#include <cstdint>
#include <string>

namespace progress {

// Estimated time left, in whole seconds and nanoseconds (the fraction truncated).
struct time_left {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    friend bool operator==(const time_left&, const time_left&) = default;
};

// Time to finish the `remaining` items at `rate` items per second. Zero when
// the rate is not a positive finite number; saturates at the largest count of
// whole seconds.
time_left time_left_at_rate(std::uint64_t remaining, double rate) noexcept;

// The time left in the first unit of year, week, day, hour and minute that
// fits one and a half times (counting half of the next smaller unit), rounded
// to the nearest whole number, at least 2; otherwise in seconds: "0s", "89s",
// "2m", "60m", "24h", "2d".
std::string time_left_text(const time_left& left);

}  // namespace progress
