/*
 * Picks a processor count in falling order of precision: the affinity mask, then the online count,
 * then 1. A control-group quota can only lower a count that was found.
 */
#include "pool/processor_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "pool/cgroup_cpu_quota.hpp"

namespace pool {
namespace {

struct cpu_set_free {
    void operator()(cpu_set_t* set) const noexcept { CPU_FREE(set); }
};

// The kernel refuses a mask smaller than its own CPU count with EINVAL, so
// large machines need a larger, dynamically sized set.
std::optional<std::uint64_t> affinity_processor_count() {
    constexpr int largest_tried = 1 << 22;
    // Starts at the C library's fixed set size and doubles after each EINVAL; the upper bound ends
    // the search if the kernel keeps refusing.
    for (int capacity = CPU_SETSIZE; capacity <= largest_tried; capacity *= 2) {
        const std::unique_ptr<cpu_set_t, cpu_set_free> set(CPU_ALLOC(capacity));
        if (!set) return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(size, set.get());
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            if (count > 0) return static_cast<std::uint64_t>(count);
            return std::nullopt;
        }
        // Only EINVAL suggests that the mask was too small; a larger set would not cure other
        // errors.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> online_processor_count() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count > 0) return static_cast<std::uint64_t>(count);
    return std::nullopt;
}

}  // namespace

std::uint64_t processor_count() {
    std::optional<std::uint64_t> count = affinity_processor_count();
    if (!count) count = online_processor_count();
    if (!count) return 1;
    // With 8 processors, a quota of 2 gives 2 and a quota of 16 gives 8. The quota is never 0, so
    // neither is the result.
    if (const std::optional<std::uint64_t> quota = process_cgroup_cpu_quota()) return std::min(*count, *quota);
    return *count;
}

}  // namespace pool
