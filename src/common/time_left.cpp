/*
 * Turns a count of remaining items and a rate into a time, and a time into a short text with one
 * rounded number and one unit letter.
 */
#include "common/time_left.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace common {
namespace {

struct time_unit {
    double seconds;
    char letter;
};

// Largest first; each unit's neighbour below it is the next entry.
constexpr time_unit units[] = {
    {31536000, 'y'}, {604800, 'w'}, {86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'},
};
constexpr std::size_t unit_count = sizeof units / sizeof units[0];

// 2^64 as a double: the first value that no longer fits whole seconds.
constexpr double seconds_limit = 18446744073709551616.0;

std::string number_with_letter(double number, char letter) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 "%c", static_cast<std::uint64_t>(number), letter);
    return text;
}

}  // namespace

time_left time_left_at_rate(std::uint64_t remaining, double rate) noexcept {
    // The negated comparison also turns away NaN, which compares false with everything.
    if (!(rate > 0.0) || !std::isfinite(rate)) return {};
    const double seconds = static_cast<double>(remaining) / rate;
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such times saturate
    // here.
    if (!(seconds < seconds_limit)) return {UINT64_MAX, 999999999};
    const double whole = std::floor(seconds);
    auto nanoseconds = static_cast<std::uint32_t>((seconds - whole) * 1e9);
    if (nanoseconds > 999999999) nanoseconds = 999999999;
    return {static_cast<std::uint64_t>(whole), nanoseconds};
}

std::string time_left_text(const time_left& left) {
    const double seconds = static_cast<double>(left.seconds) + static_cast<double>(left.nanoseconds) * 1e-9;
    for (std::size_t i = 0; i + 1 < unit_count; ++i) {
        const time_unit& unit = units[i];
        // A unit is used from one and a half of it, less half the next smaller unit: 89 s stays
        // "89s", while 89.5 s reaches 90 and becomes minutes. There 89.5 / 60 rounds to 1, which
        // the lower bound of 2 lifts to "2m".
        if (seconds + units[i + 1].seconds / 2 >= unit.seconds * 1.5) {
            return number_with_letter(std::fmax(std::round(seconds / unit.seconds), 2.0), unit.letter);
        }
    }
    return number_with_letter(std::round(seconds), 's');
}

}  // namespace common
