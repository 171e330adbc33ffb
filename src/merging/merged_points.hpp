#pragma once

#include <exception>
#include <mutex>
#include <source_location>
#include <vector>

#include "tables/float_vector.hpp"

namespace merging {

// The point records kept by all crop rows of one call, behind one mutex. A
// failure raised while a worker holds the lock poisons it for the rest of the
// call: every later lock fails with lock_poisoned.
class merged_points {
public:
    class guard {
    public:
        guard(merged_points& owner, std::source_location location);
        guard(const guard&) = delete;
        guard& operator=(const guard&) = delete;
        ~guard();

        // Moves the records to the end of the list, in their order.
        void append(std::vector<tables::float_vector>&& records);

    private:
        merged_points& owner_;
        std::unique_lock<std::mutex> lock_;
        int failures_in_flight_at_lock_;
    };

    // Waits for the lock; raises lock_poisoned, reported at the caller's
    // location, when an earlier holder failed.
    guard lock(std::source_location location = std::source_location::current()) { return guard(*this, location); }

    // The gathered records; only once no worker refers to the list any more.
    std::vector<tables::float_vector> take() && { return std::move(records_); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    std::vector<tables::float_vector> records_;  // guarded by mutex_
};

}  // namespace merging
