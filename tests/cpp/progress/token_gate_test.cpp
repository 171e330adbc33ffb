/*
 * Checks a token bucket that limits how often something may happen, first as a plain function from
 * one state to the next, then as two gates that keep the state themselves. The same sequence of
 * asks runs through both gates, so they must agree with each other, and the atomic one is also
 * asked from several threads. Times are passed in, so no test waits for a clock.
 */
#include "progress/token_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using progress::gate_state;

// Capacity first, then the time that brings one token back.
constexpr progress::gate_rule advance_rule{10, 1ms};
constexpr progress::gate_rule redraw_rule{20, 50ms};

// A grant adds the whole periods since the last one, takes a token and then caps the count: 9 + 5
// - 1 = 13 becomes 10. The time moves by whole periods only, so 5300us is stored as 5ms and the
// remaining 300us count towards the next token.
TEST(TokenGate, GrantsSpendOneTokenAndRefillWholePeriods) {
    const struct {
        progress::gate_rule rule;
        gate_state before;
        std::chrono::nanoseconds at;
        std::optional<gate_state> after;
    } cases[] = {
        {advance_rule, {10, 0ms}, 0ms, gate_state{9, 0ms}},
        {advance_rule, {10, 0ms}, 1ms, gate_state{10, 1ms}},
        {advance_rule, {3, 0ms}, 700us, gate_state{2, 0ms}},
        {advance_rule, {0, 0ms}, 999us, std::nullopt},
        {advance_rule, {0, 0ms}, 1ms, gate_state{0, 1ms}},
        {advance_rule, {0, 0ms}, 2500us, gate_state{1, 2ms}},
        {advance_rule, {9, 0ms}, 5300us, gate_state{10, 5ms}},
        {advance_rule, {0, 4ms}, 3600s, gate_state{10, 3600s}},
        // A time read before the last grant counts as read at it.
        {advance_rule, {5, 2ms}, 1ms, gate_state{4, 2ms}},
        {advance_rule, {0, 2ms}, 1ms, std::nullopt},
        {redraw_rule, {20, 0ms}, 30ms, gate_state{19, 0ms}},
        {redraw_rule, {0, 0ms}, 49ms, std::nullopt},
        {redraw_rule, {0, 0ms}, 120ms, gate_state{1, 100ms}},
        {redraw_rule, {0, 10ms}, 10s, gate_state{20, 9960ms}},
    };
    for (const auto& c : cases) {
        const std::optional<gate_state> after = progress::ask_gate(c.rule, c.before, c.at);
        ASSERT_EQ(after.has_value(), c.after.has_value()) << c.at.count();
        if (after) {
            EXPECT_EQ(after->tokens, c.after->tokens) << c.at.count();
            EXPECT_EQ(after->last_grant, c.after->last_grant) << c.at.count();
        }
    }
}

// The gate must be new and use advance_rule, since the answers depend on the asks before them.
template <typename gate>
void expect_bursts_of_capacity(gate& tested) {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(tested.ask(0ms)) << i;
    EXPECT_FALSE(tested.ask(0ms));
    // A refused ask must not restart the period, or the ask at 1ms would fail.
    EXPECT_FALSE(tested.ask(999us));
    EXPECT_TRUE(tested.ask(1ms));
    EXPECT_FALSE(tested.ask(1ms));
    EXPECT_TRUE(tested.ask(3ms));  // two periods: one token spent, one kept
    EXPECT_TRUE(tested.ask(3ms));
    EXPECT_FALSE(tested.ask(3ms));
    // After a long pause the bucket is full again and the first grant spends a
    // token of the overflow: eleven grants at one instant.
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(tested.ask(3600s)) << i;
    EXPECT_FALSE(tested.ask(3600s));
}

TEST(TokenGate, LockedAndAtomicGatesGrantTheSameSequence) {
    progress::token_gate locked(advance_rule);
    expect_bursts_of_capacity(locked);
    progress::atomic_token_gate atomic(advance_rule);
    expect_bursts_of_capacity(atomic);
}

TEST(TokenGate, AtomicGateNeverGrantsMoreThanItsTokensToRacingThreads) {
    progress::atomic_token_gate gate(advance_rule);
    std::atomic<int> grants{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // Relaxed order is enough, because the joins come before the count is read.
                if (gate.ask(0ms)) grants.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(grants.load(), 10);  // all asks read the same time: only the full bucket's tokens
}

}  // namespace
