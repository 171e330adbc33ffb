#pragma once

#include <cstddef>
#include <cstdint>

namespace pool {

// A pool never has more threads than this, whether the count is given or the default.
inline constexpr std::size_t max_worker_count = 65535;

// Environment overrides of the default worker count, the first one first.
inline constexpr const char* worker_count_override = "CROPROWS_NUM_THREADS";
inline constexpr const char* processor_count_override = "CROPROWS_CPU_COUNT";

// The default count, read afresh on every call: the first override when it is
// an unsigned decimal number above 0 (0 selects the processor count); else the
// second override when it is a number above 0; else the processor count.
std::uint64_t default_worker_count();

// The thread count of a pool: `num_threads`, or the default count when it is
// 0; at most max_worker_count.
std::size_t worker_count(std::uint64_t num_threads);

}  // namespace pool
