#pragma once

#include <cassert>
#include <cstddef>

namespace pool {

// A run of consecutive positions [begin, end), divided by halving.
//
// Contract:
// - empty(): no position left (begin == end).
// - is_divisible(): at least two positions, so that both halves of a split
//   hold at least one.
// - split(): only on a divisible range. This range keeps the lower half
//   [begin, middle) and the returned range is the upper half [middle, end),
//   with middle = begin + (end - begin) / 2 (no overflow for any size). The
//   halves are adjacent, together cover exactly the positions of the range
//   before the split, and the upper one is never the smaller.
// - Positions in the lower half come before those of the upper half: whoever
//   runs them must treat the lower half as the earlier one.
class index_range {
public:
    index_range() noexcept : index_range(0, 0) {}
    index_range(std::size_t begin, std::size_t end) noexcept : begin_(begin), end_(end) { assert(begin <= end); }

    std::size_t begin() const noexcept { return begin_; }
    std::size_t end() const noexcept { return end_; }
    std::size_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return begin_ == end_; }
    bool is_divisible() const noexcept { return end_ - begin_ >= 2; }

    index_range split() noexcept {
        assert(is_divisible());
        const std::size_t middle = begin_ + (end_ - begin_) / 2;
        const index_range upper(middle, end_);
        end_ = middle;
        assert(!empty() && !upper.empty() && end_ == upper.begin_);
        return upper;
    }

private:
    std::size_t begin_;
    std::size_t end_;
};

}  // namespace pool
