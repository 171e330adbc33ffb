#include "progress/rate_estimate.hpp"

#include <cmath>

namespace progress {
namespace {

double seconds_between(std::chrono::nanoseconds from, std::chrono::nanoseconds to) noexcept {
    return std::chrono::duration<double>(to - from).count();
}

// The weight an old average keeps after `seconds`: a tenth after 15 seconds.
double decay_weight(double seconds) noexcept { return std::pow(0.1, seconds / 15); }

// How much of the total weight real samples hold `seconds` after the start.
double filled_weight(double seconds) noexcept { return 1 - decay_weight(seconds); }

}  // namespace

void rate_estimate::record(std::uint64_t position, std::chrono::nanoseconds at) noexcept {
    if (position <= previous_position_ || at <= previous_time_) return;
    const double dt = seconds_between(previous_time_, at);
    const double w = decay_weight(dt);
    const double items = static_cast<double>(position - previous_position_);
    smoothed_ = smoothed_ * w + (items / dt) * (1 - w);
    const double total = filled_weight(seconds_between(std::chrono::nanoseconds{0}, at));
    double_smoothed_ = double_smoothed_ * w + (smoothed_ / total) * (1 - w);
    previous_position_ = position;
    previous_time_ = at;
}

double rate_estimate::rate_at(std::chrono::nanoseconds at) const noexcept {
    const double total = filled_weight(seconds_between(std::chrono::nanoseconds{0}, at));
    if (!(total > 0)) return 0;  // at the creation time no sample can have weight
    const double w = decay_weight(seconds_between(previous_time_, at));
    return (double_smoothed_ * w + (smoothed_ * w / total) * (1 - w)) / total;
}

}  // namespace progress
