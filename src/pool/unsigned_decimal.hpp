#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pool {

// Reads `text` as an unsigned decimal number: ASCII digits with an optional
// leading "+", nothing else (no sign "-", no spaces), value below 2^64.
// Anything else gives nothing.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept;

}  // namespace pool
