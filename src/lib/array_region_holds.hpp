#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace lib {

// The bytes an array spans within its base object: [begin, end). An empty
// region (an array without elements) overlaps nothing.
struct memory_region {
    const void* base;
    std::uintptr_t begin;
    std::uintptr_t end;

    bool overlaps(const memory_region& other) const noexcept {
        return base == other.base && begin < other.end && other.begin < end && begin < end && other.begin < other.end;
    }
    bool same_bytes(const memory_region& other) const noexcept {
        return base == other.base && begin == other.begin && end == other.end;
    }
};

// The bookkeeping of the array access registry: shared holds counted per
// region, exclusive holds one per region. Shared holds never refuse each
// other; a hold is refused where it meets an overlapping exclusive hold, and
// an exclusive hold also where it meets any overlapping shared hold. All
// operations serialise on the holds' own mutex.
class array_region_holds {
public:
    enum class answer { granted, refused };

    answer acquire_shared(const memory_region& region);
    answer acquire_exclusive(const memory_region& region);
    // Withdraws one shared hold of exactly this region; forgets the region at zero.
    void release_shared(const memory_region& region) noexcept;
    // Withdraws the exclusive hold of exactly this region.
    void release_exclusive(const memory_region& region) noexcept;

private:
    struct hold {
        memory_region region;
        std::uint64_t shared_count;  // 0 for an exclusive hold
        bool exclusive;
    };
    using holds_of_base = std::vector<hold>;

    std::mutex mutex_;
    std::map<const void*, holds_of_base> holds_;  // guarded by mutex_, by base object
};

}  // namespace lib
