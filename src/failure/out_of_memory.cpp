#include "failure/out_of_memory.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "failure/report_state.hpp"
#include "failure/report_writer.hpp"
#include "failure/stack_trace.hpp"

namespace failure {
namespace {

// Set by the first out-of-memory report. Relaxed: only the exchange's
// atomicity matters, nothing is published through the flag.
std::atomic<bool> out_of_memory_reported{false};

}  // namespace

// Kept out of line: its return address marks where the allocation failed.
[[gnu::noinline]] void report_out_of_memory(std::size_t bytes) noexcept {
    const void* raise_site = __builtin_return_address(0);
    const bool again = out_of_memory_reported.exchange(true, std::memory_order_relaxed);

    report_writer out;
    out.append("memory allocation of ");
    out.append_decimal(bytes);
    out.append(" bytes failed\n");
    if (again) {
        // The report lock may be held by the report that ran out of memory itself.
        out.append("skipping backtrace printing to avoid potential recursion\n");
        out.flush();
        std::abort();
    }
    out.flush();

    const std::lock_guard lock(report_lock());
    const trace_form form = configured_trace_form();
    if (form == trace_form::off) {
        out.append(stack_trace_note);  // whether or not an earlier report wrote it
    } else {
        append_stack_trace(out, form, raise_site);
    }
    out.flush();
    std::abort();
}

}  // namespace failure
