/*
 * Parses strictly, one digit at a time, rejecting overflow before it can happen.
 */
#include "pool/unsigned_decimal.hpp"

#include <limits>

namespace pool {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Checked after the sign is removed, so a lone "+" is rejected too.
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(character - '0');
        // Rearranged from value * 10 + digit > largest, which could itself wrap.
        if (value > (largest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace pool
