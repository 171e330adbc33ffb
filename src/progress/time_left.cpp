#include "progress/time_left.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace progress {
namespace {

// Whole nanoseconds: the thresholds and the halves of the units are exact there.
using nanosecond_count = unsigned __int128;
constexpr nanosecond_count nanoseconds_per_second = 1000000000;

struct time_unit {
    std::uint64_t seconds;
    char letter;
};

// Largest first; each unit's neighbour below it is the next entry.
constexpr time_unit units[] = {
    {31536000, 'y'}, {604800, 'w'}, {86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'},
};
constexpr std::size_t unit_count = sizeof units / sizeof units[0];

// 2^64 as a double: the first value that no longer fits whole seconds.
constexpr double seconds_limit = 18446744073709551616.0;

// `left` in units of `unit`, to the nearest whole number, halves up.
std::uint64_t rounded_count(nanosecond_count left, const time_unit& unit) {
    const nanosecond_count unit_length = unit.seconds * nanoseconds_per_second;
    return static_cast<std::uint64_t>((left + unit_length / 2) / unit_length);
}

std::string number_with_letter(std::uint64_t number, char letter) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 "%c", number, letter);
    return text;
}

}  // namespace

time_left time_left_at_rate(std::uint64_t remaining, double rate) noexcept {
    if (!(rate > 0.0) || !std::isfinite(rate)) return {};
    const double seconds = static_cast<double>(remaining) / rate;
    if (!(seconds < seconds_limit)) return {UINT64_MAX, 999999999};
    const double whole = std::floor(seconds);
    auto nanoseconds = static_cast<std::uint32_t>((seconds - whole) * 1e9);
    if (nanoseconds > 999999999) nanoseconds = 999999999;
    return {static_cast<std::uint64_t>(whole), nanoseconds};
}

std::string time_left_text(const time_left& left) {
    const nanosecond_count length = left.seconds * nanoseconds_per_second + left.nanoseconds;
    for (std::size_t i = 0; i + 1 < unit_count; ++i) {
        const nanosecond_count unit_length = units[i].seconds * nanoseconds_per_second;
        const nanosecond_count half_of_next = units[i + 1].seconds * nanoseconds_per_second / 2;
        if (length + half_of_next >= unit_length + unit_length / 2) {
            return number_with_letter(std::max<std::uint64_t>(rounded_count(length, units[i]), 2), units[i].letter);
        }
    }
    return number_with_letter(rounded_count(length, units[unit_count - 1]), 's');
}

}  // namespace progress
