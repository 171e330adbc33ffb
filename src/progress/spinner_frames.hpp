#pragma once

#include <cstdint>
#include <string_view>

namespace progress {

inline constexpr std::uint64_t spinner_frame_count = 29;

// The spinner character for `tick`: frame tick mod 29, one UTF-8 character.
std::string_view spinner_frame(std::uint64_t tick) noexcept;

}  // namespace progress
