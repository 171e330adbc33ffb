/*
 * Keeps progress in one atomic counter; relaxed order is enough, as no other data is published
 * through it.
 */
#include "common/progress_display.hpp"

namespace common {

progress_display::progress_display(std::uint64_t length) : length_(length) {}

progress_display::~progress_display() = default;

void progress_display::advance() { position_.fetch_add(1, std::memory_order_relaxed); }

void progress_display::finish() { position_.store(length_, std::memory_order_relaxed); }

}  // namespace common
