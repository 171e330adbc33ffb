#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace progress {

// A token bucket: up to `capacity` grants at once, refilled by one token per
// `period`. Times count from the owner's creation, when the bucket is full.
struct gate_rule {
    std::uint64_t capacity;
    std::chrono::nanoseconds period;
};

struct gate_state {
    std::uint64_t tokens;
    std::chrono::nanoseconds last_grant;

    friend bool operator==(const gate_state&, const gate_state&) = default;
};

// One request at time `at`: nullopt when refused (no token and less than a
// period since the last grant), else the state after the grant. The tokens of
// the whole periods since the last grant come back, one is spent, and the
// fraction of a period carries over into the new last grant time. A request
// that reads a time before the last grant counts as made at the last grant.
std::optional<gate_state> ask_gate(const gate_rule& rule, const gate_state& state,
                                   std::chrono::nanoseconds at) noexcept;

// A gate used under its owner's lock.
class token_gate {
public:
    explicit token_gate(const gate_rule& rule) noexcept : rule_(rule), state_{rule.capacity, {}} {}

    bool ask(std::chrono::nanoseconds at) noexcept;

private:
    gate_rule rule_;
    gate_state state_;
};

// A gate shared by threads without a lock: its token count and last grant time
// live together in one atomic word, updated by compare-and-swap, so that every
// grant spends a token of one consistent state.
class atomic_token_gate {
public:
    // Capacity at most 15; last grant times up to 2^60 ns (over 36 years).
    explicit atomic_token_gate(const gate_rule& rule) noexcept;

    bool ask(std::chrono::nanoseconds at) noexcept;

private:
    gate_rule rule_;
    std::atomic<std::uint64_t> packed_state_;
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the gate is asked without a lock");
};

}  // namespace progress
