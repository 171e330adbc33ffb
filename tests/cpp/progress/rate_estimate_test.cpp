#include "progress/rate_estimate.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;

TEST(RateEstimate, IsZeroWithoutSamples) {
    const progress::rate_estimate estimate;
    EXPECT_EQ(estimate.rate_at(0s), 0.0);  // no weight at the creation time: no division by zero
    EXPECT_EQ(estimate.rate_at(5s), 0.0);
}

TEST(RateEstimate, ASteadyRateIsEstimatedAsItIs) {
    progress::rate_estimate estimate;
    estimate.record(1, 1s);
    EXPECT_EQ(estimate.rate_at(1s), 1.0);
    for (int second = 2; second <= 60; ++second) estimate.record(2 * second - 1, std::chrono::seconds(second));
    EXPECT_NEAR(estimate.rate_at(60s), 2.0, 0.05);
}

// Two samples at uneven intervals and a frame a second after the last one,
// worked through by hand: both smoothing steps and the frame-time correction.
TEST(RateEstimate, SmoothsTwiceAndCorrectsForTheEmptyStart) {
    progress::rate_estimate estimate;
    estimate.record(2, 1s);
    estimate.record(5, 3s);

    const auto decay = [](double seconds) { return std::pow(0.1, seconds / 15); };
    const double s1 = 2.0 * (1 - decay(1));                   // 2 items in 1 s
    const double d1 = (s1 / (1 - decay(1))) * (1 - decay(1));  // weight of the start after 1 s
    const double s2 = s1 * decay(2) + 1.5 * (1 - decay(2));   // 3 items in 2 s
    const double d2 = d1 * decay(2) + (s2 / (1 - decay(3))) * (1 - decay(2));
    const double w = decay(1);
    const double total = 1 - decay(4);
    EXPECT_DOUBLE_EQ(estimate.rate_at(4s), (d2 * w + (s2 * w / total) * (1 - w)) / total);
    EXPECT_DOUBLE_EQ(estimate.rate_at(3s), d2 / (1 - decay(3)));
}

TEST(RateEstimate, IgnoresSamplesThatDoNotMoveOn) {
    progress::rate_estimate reference;
    reference.record(4, 2s);
    progress::rate_estimate tested;
    tested.record(4, 2s);
    tested.record(4, 3s);    // position did not move
    tested.record(9, 2s);    // time did not move
    tested.record(3, 2500ms);  // position went back
    EXPECT_EQ(tested.rate_at(4s), reference.rate_at(4s));
}

TEST(RateEstimate, SlowsDownWhileNoItemFinishes) {
    progress::rate_estimate estimate;
    for (int second = 1; second <= 10; ++second) estimate.record(second, std::chrono::seconds(second));
    EXPECT_LT(estimate.rate_at(40s), estimate.rate_at(11s));
}

}  // namespace
