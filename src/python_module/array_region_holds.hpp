#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace python_module {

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
//
// Each hold remembers the array objects that made it (the holders), with the
// region as it was then. A release by a holder withdraws, in this order: its
// registration of exactly the region it spans now; else its most recent
// registration, so that a release after the array's strides were changed in
// place withdraws what was registered and not a hold made earlier; a release
// by an array that registered nothing there (another view of the same bytes)
// withdraws a hold of exactly the region it spans now.
class array_region_holds {
public:
    enum class answer { granted, refused };

    answer acquire_shared(const memory_region& region, const void* holder);
    answer acquire_exclusive(const memory_region& region, const void* holder);
    // Withdraws one shared hold of `holder`, or of `current` when it has none
    // under current.base; forgets the region when no holder is left.
    void release_shared(const memory_region& current, const void* holder) noexcept;
    // Withdraws the exclusive hold of `holder`, or of `current` when it has
    // none under current.base.
    void release_exclusive(const memory_region& current, const void* holder) noexcept;

private:
    struct registration {
        const void* holder;
        std::uint64_t sequence;  // order of the registrations, over all holds
    };
    struct hold {
        memory_region region;
        std::vector<registration> holders;  // one entry per registration: the shared count
        bool exclusive;
    };
    using holds_of_base = std::vector<hold>;

    void release(const memory_region& current, const void* holder, bool exclusive) noexcept;

    registration next_registration(const void* holder) noexcept { return registration{holder, sequence_++}; }

    std::mutex mutex_;
    std::map<const void*, holds_of_base> holds_;  // guarded by mutex_, by base object
    std::uint64_t sequence_ = 0;                  // guarded by mutex_
};

}  // namespace python_module
