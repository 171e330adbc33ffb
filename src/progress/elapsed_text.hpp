#pragma once

#include <chrono>
#include <string>

namespace progress {

// Whole seconds of `elapsed` as "hh:mm:ss" (hours mod 24), prefixed with
// "{days}d " from one day on. Negative durations show as zero.
std::string elapsed_text(std::chrono::nanoseconds elapsed);

}  // namespace progress
