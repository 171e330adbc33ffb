#include "progress/progress_display.hpp"

#include <unistd.h>

#include <exception>

#include "failure/report_state.hpp"
#include "progress/frame_text.hpp"
#include "progress/screen_update.hpp"
#include "progress/terminal_choice.hpp"
#include "progress/terminal_output.hpp"
#include "progress/time_left.hpp"

namespace progress {
namespace {

using std::chrono::milliseconds;

// One token a millisecond, bursts of 10: keeps most advances off the mutex.
constexpr gate_rule advance_rule{10, milliseconds(1)};
// 20 frames a second on average, bursts of 20.
constexpr gate_rule redraw_rule{20, milliseconds(50)};

bool decide_drawn(const progress_display_options& options) {
    if (options.drawn) return *options.drawn;
    return terminal_qualifies(::isatty(options.fd) == 1, terminal_environment::of_process());
}

}  // namespace

std::chrono::steady_clock::time_point steady_clock_now() { return std::chrono::steady_clock::now(); }

progress_display::progress_display(std::uint64_t length) : progress_display(length, progress_display_options{}) {}

progress_display::progress_display(std::uint64_t length, const progress_display_options& options)
    : length_(length),
      now_(options.now),
      fd_(options.fd),
      colours_(options.colours),
      start_(now_()),
      drawn_(decide_drawn(options)),
      advance_gate_(advance_rule),
      redraw_gate_(redraw_rule),
      reports_seen_(failure::report_output_count()) {}

progress_display::~progress_display() = default;

std::chrono::nanoseconds progress_display::since_start() const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - start_);
}

void progress_display::advance() noexcept {
    position_.fetch_add(1, std::memory_order_relaxed);
    if (!advance_gate_.ask(since_start())) return;

    std::lock_guard<std::mutex> lock(mutex_);
    const std::chrono::nanoseconds at = since_start();
    if (tick_ != UINT64_MAX) ++tick_;
    rate_.record(position_.load(std::memory_order_relaxed), at);
    if (redraw_gate_.ask(at)) write_frame(at);
}

void progress_display::finish() noexcept {
    position_.store(length_, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    write_frame(since_start());
}

void progress_display::write_frame(std::chrono::nanoseconds at) noexcept {
    // A thread unwinding from a failure leaves the screen as it is.
    if (!drawn_ || std::uncaught_exceptions() > 0) return;
    try {
        const bool colours = colours_ ? *colours_ : process_colours();
        const std::uint64_t position = position_.load(std::memory_order_relaxed);
        const std::uint64_t remaining = position < length_ ? length_ - position : 0;
        const frame_values values{tick_, finished_, at, position, length_,
                                  finished_ ? time_left{} : time_left_at_rate(remaining, rate_.rate_at(at))};
        const std::string frame = frame_text(values, colours);
        // A report written since the last frame ends with a line break, so the
        // cursor is on a fresh line below it: the old rows are not cleared.
        if (const std::uint64_t reports = failure::report_output_count(); reports != reports_seen_) {
            reports_seen_ = reports;
            rows_on_screen_ = 0;
        }
        const terminal_size size = terminal_size_of(fd_);
        const screen_update update = screen_update_for(frame, rows_on_screen_, size);
        const std::size_t written = update.bytes.empty() ? 0 : write_whole(fd_, update.bytes);
        rows_on_screen_ = rows_written(update, written, size.columns);
    } catch (...) {
        // Out of memory while the frame was put together: this frame is skipped.
    }
}

}  // namespace progress
