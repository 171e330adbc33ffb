#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "progress/time_left.hpp"

namespace progress {

// Everything one frame of the progress display shows.
struct frame_values {
    std::uint64_t tick = 0;
    bool finished = false;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    time_left left;
};

// The frame's one line: spinner (a space once finished; green), "[elapsed]",
// "[bar]" (cyan and blue), "position/length" and "(time left)". Without
// colours the fields are written bare.
std::string frame_text(const frame_values& values, bool colours);

}  // namespace progress
