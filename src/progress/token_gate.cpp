#include "progress/token_gate.hpp"

#include <algorithm>

namespace progress {

std::optional<gate_state> ask_gate(const gate_rule& rule, const gate_state& state,
                                   std::chrono::nanoseconds at) noexcept {
    const std::chrono::nanoseconds since_grant = std::max(at - state.last_grant, std::chrono::nanoseconds{0});
    if (state.tokens == 0 && since_grant < rule.period) return std::nullopt;
    const auto periods = static_cast<std::uint64_t>(since_grant / rule.period);
    // tokens + periods >= 1 here; more than capacity + 1 periods refill it anyway.
    const std::uint64_t tokens =
        periods > rule.capacity ? rule.capacity : std::min(rule.capacity, state.tokens + periods - 1);
    return gate_state{tokens, state.last_grant + since_grant - since_grant % rule.period};
}

bool token_gate::ask(std::chrono::nanoseconds at) noexcept {
    const std::optional<gate_state> granted = ask_gate(rule_, state_, at);
    if (granted) state_ = *granted;
    return granted.has_value();
}

namespace {

constexpr unsigned token_bits = 4;
constexpr std::uint64_t token_mask = (std::uint64_t{1} << token_bits) - 1;
constexpr std::int64_t largest_time = static_cast<std::int64_t>(UINT64_MAX >> token_bits);

std::uint64_t pack(const gate_state& state) noexcept {
    const std::int64_t time = std::clamp<std::int64_t>(state.last_grant.count(), 0, largest_time);
    return static_cast<std::uint64_t>(time) << token_bits | (state.tokens & token_mask);
}

gate_state unpack(std::uint64_t packed) noexcept {
    return {packed & token_mask, std::chrono::nanoseconds{static_cast<std::int64_t>(packed >> token_bits)}};
}

}  // namespace

atomic_token_gate::atomic_token_gate(const gate_rule& rule) noexcept
    : rule_{std::min<std::uint64_t>(rule.capacity, token_mask), rule.period},
      packed_state_(pack({rule_.capacity, {}})) {}

bool atomic_token_gate::ask(std::chrono::nanoseconds at) noexcept {
    // Relaxed throughout: the gate guards no other memory. A grant only lets the
    // caller go on to the display's mutex, which orders everything behind it.
    std::uint64_t seen = packed_state_.load(std::memory_order_relaxed);
    for (;;) {
        const std::optional<gate_state> granted = ask_gate(rule_, unpack(seen), at);
        if (!granted) return false;
        if (packed_state_.compare_exchange_weak(seen, pack(*granted), std::memory_order_relaxed,
                                                std::memory_order_relaxed)) {
            return true;
        }
        // `seen` now holds the state another thread left: decide again on that.
    }
}

}  // namespace progress
