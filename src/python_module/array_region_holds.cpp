#include "python_module/array_region_holds.hpp"

#include <algorithm>

namespace python_module {
namespace {

bool has_holder(const std::vector<const void*>& holders, const void* holder) noexcept {
    return std::find(holders.begin(), holders.end(), holder) != holders.end();
}

}  // namespace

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
        same->holders.push_back(holder);
    } else {
        holds.push_back(hold{region, {holder}, false});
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
    holds.push_back(hold{region, {holder}, true});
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
    const auto of_kind = [&](const hold& existing) { return existing.exclusive == exclusive; };
    auto found = std::find_if(holds.begin(), holds.end(), [&](const hold& existing) {
        return of_kind(existing) && has_holder(existing.holders, holder);
    });
    if (found == holds.end()) {
        found = std::find_if(holds.begin(), holds.end(), [&](const hold& existing) {
            return of_kind(existing) && existing.region.same_bytes(current);
        });
    }
    if (found == holds.end()) return;
    std::vector<const void*>& holders = found->holders;
    const auto entry = std::find(holders.rbegin(), holders.rend(), holder);
    holders.erase(entry != holders.rend() ? std::next(entry).base() : std::prev(holders.end()));
    if (holders.empty()) holds.erase(found);
    if (holds.empty()) holds_.erase(found_base);
}

}  // namespace python_module
