/*
 * Works out worker stack sizes from an environment override and from the system's lower limit. The
 * two are reported separately: a small override is not raised to the minimum here.
 */
#include "pool/thread_stack_size.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "pool/unsigned_decimal.hpp"

namespace pool {
std::size_t requested_thread_stack_size(const char* override_value) noexcept {
    if (override_value == nullptr) return default_thread_stack_size;
    const std::optional<std::uint64_t> bytes = parse_unsigned_decimal(override_value);
    // Keeps the cast below from cutting off high bits where size_t is narrower than 64 bits.
    if (!bytes || *bytes > std::numeric_limits<std::size_t>::max()) return default_thread_stack_size;
    return static_cast<std::size_t>(*bytes);
}

std::size_t worker_thread_stack_size() noexcept {
    static const std::size_t size = requested_thread_stack_size(std::getenv(thread_stack_size_override));
    return size;
}

std::size_t minimum_thread_stack_size() noexcept {
    // sysconf gives -1 when it has no value, leaving the header's constant as the answer.
    const long from_system = ::sysconf(_SC_THREAD_STACK_MIN);
    const std::size_t compiled_in = PTHREAD_STACK_MIN;
    return from_system > 0 ? std::max(static_cast<std::size_t>(from_system), compiled_in) : compiled_in;
}

}  // namespace pool
