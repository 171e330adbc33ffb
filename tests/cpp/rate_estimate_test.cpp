/*
 * Checks an estimate of items per second that is fed positions with the time since its creation
 * and can be asked for the rate at a later time.
 */
#include "common/rate_estimate.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RateEstimate, IsZeroWithoutSamples) {
    const common::rate_estimate estimate;
    EXPECT_EQ(estimate.rate_at(0s), 0.0);  // no weight at the creation time: no division by zero
    EXPECT_EQ(estimate.rate_at(5s), 0.0);
}

TEST(RateEstimate, ASteadyRateIsEstimatedAsItIs) {
    common::rate_estimate estimate;
    estimate.record(1, 1s);
    EXPECT_EQ(estimate.rate_at(1s), 1.0);
    // Positions run 3, 5, ... 119, so the rate steps from 1 to 2 after the first second; the
    // tolerance allows for what remains of that start.
    for (int second = 2; second <= 60; ++second) estimate.record(2 * second - 1, std::chrono::seconds(second));
    EXPECT_NEAR(estimate.rate_at(60s), 2.0, 0.05);
}

TEST(RateEstimate, IgnoresSamplesThatDoNotMoveOn) {
    common::rate_estimate reference;
    reference.record(4, 2s);
    common::rate_estimate tested;
    tested.record(4, 2s);
    tested.record(4, 3s);    // position did not move
    tested.record(9, 2s);    // time did not move
    tested.record(3, 2500ms);  // position went back
    EXPECT_EQ(tested.rate_at(4s), reference.rate_at(4s));
}

TEST(RateEstimate, SlowsDownWhileNoItemFinishes) {
    common::rate_estimate estimate;
    for (int second = 1; second <= 10; ++second) estimate.record(second, std::chrono::seconds(second));
    // No sample follows the one at 10 s, so the longer wait alone must lower the rate.
    EXPECT_LT(estimate.rate_at(40s), estimate.rate_at(11s));
}

}  // namespace
