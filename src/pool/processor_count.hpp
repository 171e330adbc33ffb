#pragma once

#include <cstdint>

namespace pool {

// The processors available to the process: those in its affinity mask or,
// when the mask cannot be read or holds none, the online processors; in both
// cases at most the CPU quota of its control groups. 1 when neither count can
// be determined.
std::uint64_t processor_count();

}  // namespace pool
