#pragma once

#include <atomic>
#include <cstdint>

namespace common {

// One-line terminal progress bar on standard error, of known length and fixed
// template. Whether it is drawn is decided when it is created. advance() may be
// called from any thread. Destroying an unfinished display writes nothing more.
class progress_display {
public:
    explicit progress_display(std::uint64_t length);
    progress_display(const progress_display&) = delete;
    progress_display& operator=(const progress_display&) = delete;
    ~progress_display();

    // One more finished item.
    void advance();
    // Position to length, status finished, final frame drawn at once.
    void finish();

    std::uint64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    std::uint64_t length() const noexcept { return length_; }

private:
    std::uint64_t length_;
    std::atomic<std::uint64_t> position_{0};
};

}  // namespace common
