#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

#include "pool/index_range.hpp"

namespace pool {

// A piece of a for-each: a range of positions and how often it may still be
// halved before any worker has shown itself idle.
struct work_piece {
    index_range range;
    std::size_t split_budget = 0;
};

// The pieces that one worker has split off and left for others, oldest first.
// The owner pushes and pops at the back: the newest piece directly follows its
// current work, so one worker alone goes through the positions in ascending
// order. Thieves take the oldest, largest piece from the front, so one theft
// moves much work. Pieces move once per split, never per position, so a plain
// mutex is cheap here. Every piece in the deque is counted in `offered`, which
// changes under the deque's mutex so that it never undercounts.
class work_piece_deque {
public:
    // Each piece in one deque is at most half the one below it (rounded up),
    // so a 64-bit range fills at most 65; a full deque only stops splitting.
    static constexpr std::size_t capacity = 72;

    // False, leaving the deque unchanged, when it is full.
    bool try_push(const work_piece& piece, std::atomic<std::size_t>& offered) {
        const std::lock_guard lock(mutex_);
        if (count_ == capacity) return false;
        pieces_[(first_ + count_) % capacity] = piece;
        ++count_;
        offered.fetch_add(1, std::memory_order_seq_cst);  // pairs with the sleepers' check, see worker_pool.cpp
        return true;
    }

    std::optional<work_piece> pop_newest(std::atomic<std::size_t>& offered) {
        const std::lock_guard lock(mutex_);
        if (count_ == 0) return std::nullopt;
        --count_;
        offered.fetch_sub(1, std::memory_order_relaxed);  // only a hint for splitting and waking
        return pieces_[(first_ + count_) % capacity];
    }

    std::optional<work_piece> take_oldest(std::atomic<std::size_t>& offered) {
        const std::lock_guard lock(mutex_);
        if (count_ == 0) return std::nullopt;
        const work_piece piece = pieces_[first_];
        first_ = (first_ + 1) % capacity;
        --count_;
        offered.fetch_sub(1, std::memory_order_relaxed);  // only a hint for splitting and waking
        return piece;
    }

private:
    std::mutex mutex_;
    std::array<work_piece, capacity> pieces_{};  // guarded by mutex_: [first_, first_ + count_) mod capacity
    std::size_t first_ = 0;                      // guarded by mutex_
    std::size_t count_ = 0;                      // guarded by mutex_
};

}  // namespace pool
