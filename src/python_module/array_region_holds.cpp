#include "python_module/array_region_holds.hpp"

#include <cstddef>
#include <utility>

namespace python_module {

array_region_holds::answer array_region_holds::acquire_shared(const memory_region& region, const void* holder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holds_of_base& holds = holds_[region.base];
    hold* same = nullptr;
    for (hold& existing : holds) {
        if (existing.exclusive && existing.region.overlaps(region)) return answer::refused;
        if (!existing.exclusive && existing.region.same_bytes(region)) same = &existing;
    }
    // The count is the number of holders, which memory runs out long before
    // it could overflow.
    if (same != nullptr) {
        same->holders.push_back(next_registration(holder));
    } else {
        holds.push_back(hold{region, {next_registration(holder)}, false});
    }
    return answer::granted;
}

array_region_holds::answer array_region_holds::acquire_exclusive(const memory_region& region, const void* holder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holds_of_base& holds = holds_[region.base];
    for (const hold& existing : holds) {
        if (existing.region.overlaps(region)) return answer::refused;
        // Two exclusive holds of one empty region would be told apart by nothing.
        if (existing.exclusive && existing.region.same_bytes(region)) return answer::refused;
    }
    holds.push_back(hold{region, {next_registration(holder)}, true});
    return answer::granted;
}

void array_region_holds::release_shared(const memory_region& current, const void* holder) noexcept {
    release(current, holder, false);
}

void array_region_holds::release_exclusive(const memory_region& current, const void* holder) noexcept {
    release(current, holder, true);
}

// The base object of an array never changes, so `current.base` finds the
// holds that the holder made, whatever its strides are now.
void array_region_holds::release(const memory_region& current, const void* holder, bool exclusive) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found_base = holds_.find(current.base);
    if (found_base == holds_.end()) return;
    holds_of_base& holds = found_base->second;

    // The entry to withdraw, by rank and then by age: the holder's registration
    // of exactly `current` (3), else its most recent one (2), else the latest
    // registration of exactly `current` by anyone (1).
    hold* chosen = nullptr;
    std::size_t chosen_entry = 0;
    std::pair<int, std::uint64_t> chosen_rank{0, 0};
    const auto consider = [&](hold& candidate, std::size_t entry, int rank) {
        const std::pair<int, std::uint64_t> ranked{rank, candidate.holders[entry].sequence};
        if (chosen != nullptr && ranked <= chosen_rank) return;
        chosen = &candidate;
        chosen_entry = entry;
        chosen_rank = ranked;
    };
    for (hold& existing : holds) {
        if (existing.exclusive != exclusive) continue;
        const bool exact = existing.region.same_bytes(current);
        for (std::size_t entry = 0; entry < existing.holders.size(); ++entry)
            if (existing.holders[entry].holder == holder) consider(existing, entry, exact ? 3 : 2);
        if (exact) consider(existing, existing.holders.size() - 1, 1);
    }
    if (chosen == nullptr) return;
    chosen->holders.erase(chosen->holders.begin() + static_cast<std::ptrdiff_t>(chosen_entry));
    if (chosen->holders.empty()) holds.erase(holds.begin() + (chosen - holds.data()));
    if (holds.empty()) holds_.erase(found_base);
}

}  // namespace python_module
