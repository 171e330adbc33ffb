#include "pool/worker_count.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "pool/processor_count.hpp"
#include "pool/unsigned_decimal.hpp"

namespace pool {
namespace {

// Bytes that are not valid UTF-8 are never ASCII digits, so a value that is
// not valid UTF-8 reads as "not a number", which is what "unset" gives too.
std::optional<std::uint64_t> override_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return parse_unsigned_decimal(value);
}

}  // namespace

std::uint64_t default_worker_count() {
    if (const std::optional<std::uint64_t> count = override_value(worker_count_override))
        return *count > 0 ? *count : processor_count();
    if (const std::optional<std::uint64_t> count = override_value(processor_count_override); count && *count > 0)
        return *count;
    return processor_count();
}

std::size_t worker_count(std::uint64_t num_threads) {
    const std::uint64_t count = num_threads > 0 ? num_threads : default_worker_count();
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, max_worker_count));
}

}  // namespace pool
