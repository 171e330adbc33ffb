/*
 * Guards the shared record list with a scoped lock that marks the list poisoned when an exception
 * unwinds through its holder, after which new guards refuse to start.
 */
#include "merging/merged_points.hpp"

#include <iterator>

#include "failure/internal_failure.hpp"

namespace merging {

merged_points::guard::guard(merged_points& owner, std::source_location location)
    : owner_(owner), lock_(owner.mutex_), failures_in_flight_at_lock_(std::uncaught_exceptions()) {
    if (owner_.poisoned_) {
        lock_.unlock();
        failure::raise_internal_failure(
            "a lock that had to be taken is poisoned by an earlier failure: the lock of merged_points was held "
            "when a failure ended its holder",
            location);
    }
}

// With one exception already in flight at locking, a normal exit compares 1 > 1 and does not
// poison. This body runs before lock_ is destroyed, so the flag is written under the mutex.
merged_points::guard::~guard() {
    // A failure that leaves while the lock is held poisons it.
    if (lock_.owns_lock() && std::uncaught_exceptions() > failures_in_flight_at_lock_) owner_.poisoned_ = true;
}

void merged_points::guard::append(std::vector<tables::float_vector>&& records) {
    owner_.records_.insert(owner_.records_.end(), std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
}

}  // namespace merging
