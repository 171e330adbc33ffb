#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "progress/rate_estimate.hpp"
#include "progress/token_gate.hpp"

namespace progress {

using clock_reading = std::chrono::steady_clock::time_point (*)();

// The monotonic clock that displays read unless told otherwise.
std::chrono::steady_clock::time_point steady_clock_now();

// Where and how a display draws; the defaults are those of a real display.
struct progress_display_options {
    clock_reading now = &steady_clock_now;
    // Frames go to this descriptor; its terminal size counts.
    int fd = 2;
    // Unset: drawn when `fd` is a terminal and the environment allows it.
    std::optional<bool> drawn;
    // Unset: the process-wide colour decision, taken at the first frame.
    std::optional<bool> colours;
};

// One-line terminal progress bar on standard error, of known length and fixed
// template: spinner, elapsed time, 40-cell bar, position/length, time left.
// Whether it is drawn is decided when it is created; a hidden display keeps its
// counts but writes nothing. advance() may be called from any thread, also
// while the caller holds a mutex of its own (that mutex first, the display's
// second). Destroying an unfinished display writes nothing more, so its last
// frame stays on the screen.
class progress_display {
public:
    explicit progress_display(std::uint64_t length);
    progress_display(std::uint64_t length, const progress_display_options& options);
    progress_display(const progress_display&) = delete;
    progress_display& operator=(const progress_display&) = delete;
    ~progress_display();

    // One more finished item. Costs one atomic addition and the advance gate;
    // only advances that pass that gate take the display's mutex, and a frame
    // is written at most 20 times a second on average.
    void advance() noexcept;
    // Position to length, status finished, final frame drawn at once.
    void finish() noexcept;

    std::uint64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    std::uint64_t length() const noexcept { return length_; }

private:
    std::chrono::nanoseconds since_start() const noexcept;
    void write_frame(std::chrono::nanoseconds at) noexcept;  // display's mutex held

    const std::uint64_t length_;
    const clock_reading now_;
    const int fd_;
    const std::optional<bool> colours_;
    const std::chrono::steady_clock::time_point start_;
    const bool drawn_;

    // Relaxed: a plain count that orders no other memory. Frames read it under
    // the display's mutex; finish() and the driver's last read follow the
    // worker pool's completion, which orders every addition before them.
    std::atomic<std::uint64_t> position_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "advances must not take a hidden lock");
    atomic_token_gate advance_gate_;

    // Guards everything below; also held while a frame is written.
    std::mutex mutex_;
    std::uint64_t tick_ = 0;
    bool finished_ = false;
    rate_estimate rate_;
    token_gate redraw_gate_;
    // Rows of the last frame that reached the screen and still end the output:
    // 0 once a failure report has followed them (`reports_seen_` is the report
    // output count at the last frame).
    std::uint64_t rows_on_screen_ = 0;
    std::uint64_t reports_seen_;
};

}  // namespace progress
