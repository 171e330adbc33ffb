#include "failure/report_state.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace failure {
namespace {

// Process-wide state of the reports. Each atomic stands alone (no other data is
// published through it), so relaxed ordering is enough; only atomicity matters.
std::mutex report_mutex;
std::atomic<bool> first_report_pending{true};

// Sequentially consistent, unlike the others: it stands for writes to
// standard error, and a frame compares it right before a write of its own.
std::atomic<std::uint64_t> report_outputs{0};

constexpr std::uint8_t setting_unread = 0xff;
std::atomic<std::uint8_t> stack_trace_setting{setting_unread};

trace_form read_stack_trace_switch() noexcept {
    const char* value = std::getenv(stack_trace_switch);
    if (value == nullptr || std::strcmp(value, "0") == 0) return trace_form::off;
    if (std::strcmp(value, "full") == 0) return trace_form::full_form;
    return trace_form::short_form;
}

}  // namespace

std::mutex& report_lock() noexcept { return report_mutex; }

trace_form configured_trace_form() noexcept {
    std::uint8_t setting = stack_trace_setting.load(std::memory_order_relaxed);
    if (setting == setting_unread) {
        // Two first reports may race here: the first value stored stays, and a
        // loser of the exchange gets that value in `setting`.
        const auto read = static_cast<std::uint8_t>(read_stack_trace_switch());
        if (stack_trace_setting.compare_exchange_strong(setting, read, std::memory_order_relaxed)) setting = read;
    }
    return static_cast<trace_form>(setting);
}

std::uint64_t report_output_count() noexcept { return report_outputs.load(std::memory_order_seq_cst); }

void count_report_output() noexcept { report_outputs.fetch_add(1, std::memory_order_seq_cst); }

bool take_first_report_note() noexcept { return first_report_pending.exchange(false, std::memory_order_relaxed); }

}  // namespace failure
