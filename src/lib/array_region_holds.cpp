/*
 * Grants or refuses holds by scanning the list kept for the region's base object. An acquire
 * checks for conflicts before it adds or counts a hold, so a refusal leaves the existing holds as
 * they were. A release looks its hold up by kind and exact bytes, so it needs the same region as
 * the acquire; one that matches nothing changes no hold.
 */
#include "lib/array_region_holds.hpp"

#include <algorithm>
#include <limits>

namespace lib {

array_region_holds::answer array_region_holds::acquire_shared(const memory_region& region) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holds_of_base& holds = holds_[region.base];
    hold* same = nullptr;
    for (hold& existing : holds) {
        if (existing.exclusive && existing.region.overlaps(region)) return answer::refused;
        if (!existing.exclusive && existing.region.same_bytes(region)) same = &existing;
    }
    if (same != nullptr) {
        // A count that wrapped to 0 would lose the holds it stands for, so at the maximum the
        // request is refused.
        if (same->shared_count == std::numeric_limits<std::uint64_t>::max()) return answer::refused;
        ++same->shared_count;
    } else {
        holds.push_back(hold{region, 1, false});
    }
    return answer::granted;
}

array_region_holds::answer array_region_holds::acquire_exclusive(const memory_region& region) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holds_of_base& holds = holds_[region.base];
    for (const hold& existing : holds) {
        // With [0, 16) held, a request for [8, 24) is refused, while [16, 24) only touches it and
        // passes.
        if (existing.region.overlaps(region)) return answer::refused;
        // Two exclusive holds of one empty region would be told apart by nothing.
        if (existing.exclusive && existing.region.same_bytes(region)) return answer::refused;
    }
    holds.push_back(hold{region, 0, true});
    return answer::granted;
}

void array_region_holds::release_shared(const memory_region& region) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found_base = holds_.find(region.base);
    if (found_base == holds_.end()) return;
    holds_of_base& holds = found_base->second;
    const auto found = std::find_if(holds.begin(), holds.end(), [&](const hold& existing) {
        return !existing.exclusive && existing.region.same_bytes(region);
    });
    if (found == holds.end()) return;
    // Two acquires of one region share an entry with count 2: the first release leaves 1, the
    // second erases it.
    if (--found->shared_count == 0) holds.erase(found);
    if (holds.empty()) holds_.erase(found_base);
}

void array_region_holds::release_exclusive(const memory_region& region) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found_base = holds_.find(region.base);
    if (found_base == holds_.end()) return;
    holds_of_base& holds = found_base->second;
    const auto found = std::find_if(holds.begin(), holds.end(), [&](const hold& existing) {
        return existing.exclusive && existing.region.same_bytes(region);
    });
    if (found != holds.end()) holds.erase(found);
    if (holds.empty()) holds_.erase(found_base);
}

}  // namespace lib
