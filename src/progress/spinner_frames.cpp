#include "progress/spinner_frames.hpp"

namespace progress {
namespace {

// Braille dots tracing a small loop; every frame is one three-byte character.
constexpr std::string_view frames[spinner_frame_count] = {
    "⠁", "⠁", "⠉", "⠙", "⠚", "⠒", "⠂", "⠂", "⠒", "⠲", "⠴", "⠤", "⠄", "⠄", "⠤",
    "⠠", "⠠", "⠤", "⠦", "⠖", "⠒", "⠐", "⠐", "⠒", "⠓", "⠋", "⠉", "⠈", "⠈",
};

}  // namespace

std::string_view spinner_frame(std::uint64_t tick) noexcept { return frames[tick % spinner_frame_count]; }

}  // namespace progress
