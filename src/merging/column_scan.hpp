#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "merging/key_matcher.hpp"
#include "tables/float_matrix.hpp"

namespace merging {

// Calls on_match(record) for every record of the column, in table order, whose
// value matches. Each value of the column is read once and nothing else is
// read; the callback may read other columns of the record, or throw to end the
// scan.
//
// This is the inner loop of the merge, so its state lives in registers: a
// pointer to record 0's value and the record stride. On x86-64 it tests eight
// records at a time with SSE2, the baseline of every x86-64 processor (GCC
// does not vectorise these comparisons of doubles there), a chunk of records
// first and then, one chunk behind, the chunk's hits in order; the last
// records that make no group of eight, and every record elsewhere, are tested
// one by one.
//
// on_hit_found(record), when given, is called for each match some records
// before on_match(record), in the same order, to start fetching what on_match
// will read (a prefetch); it must not throw.
template <class OnMatch, class OnHitFound>
void for_each_match(tables::float_matrix::column_view column, std::size_t records, const key_matcher& matcher,
                    OnMatch&& on_match, OnHitFound&& on_hit_found);

template <class OnMatch>
void for_each_match(tables::float_matrix::column_view column, std::size_t records, const key_matcher& matcher,
                    OnMatch&& on_match) {
    for_each_match(column, records, matcher, on_match, [](std::size_t) noexcept {});
}

namespace column_scan_detail {

template <class OnMatch>
void scan_one_by_one(const double* front, std::ptrdiff_t stride, std::size_t first_record, std::size_t records,
                     const key_matcher& matcher, OnMatch& on_match) {
    for (std::size_t record = first_record; record < records; ++record)
        if (matcher.matches(front[static_cast<std::ptrdiff_t>(record) * stride])) on_match(record);
}

#if defined(__SSE2__)

constexpr std::size_t group_size = 8;

// The matcher as two lanes: v >= lower, !(v >= upper), then the complement.
struct lane_matcher {
    __m128d lower;
    __m128d upper;
    __m128d complement;

    explicit lane_matcher(const key_matcher& matcher) noexcept
        : lower(_mm_set1_pd(matcher.lower())),
          upper(_mm_set1_pd(matcher.upper())),
          complement(_mm_castsi128_pd(_mm_set1_epi64x(matcher.complement() ? -1 : 0))) {}

    // Bit 0 for the low lane, bit 1 for the high lane.
    [[gnu::always_inline]] unsigned hits(__m128d values) const noexcept {
        const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(values, lower), _mm_cmpnge_pd(values, upper));
        return static_cast<unsigned>(_mm_movemask_pd(_mm_xor_pd(in_range, complement)));
    }
};

// Two consecutive records' values: one load where they are adjacent in memory.
template <bool unit_stride>
[[gnu::always_inline]] inline __m128d load_pair(const double* value, std::ptrdiff_t stride) noexcept {
    if constexpr (unit_stride) return _mm_loadu_pd(value);
    else return _mm_loadh_pd(_mm_load_sd(value), value + stride);
}

// One bit per record of the group of eight at `group`, bit 0 for the first.
template <bool unit_stride>
[[gnu::always_inline]] inline unsigned group_hits(const lane_matcher& lanes, const double* group, std::ptrdiff_t stride) noexcept {
    const std::ptrdiff_t pair_step = unit_stride ? 2 : 2 * stride;
    return lanes.hits(load_pair<unit_stride>(group, stride)) |
           lanes.hits(load_pair<unit_stride>(group + pair_step, stride)) << 2 |
           lanes.hits(load_pair<unit_stride>(group + 2 * pair_step, stride)) << 4 |
           lanes.hits(load_pair<unit_stride>(group + 3 * pair_step, stride)) << 6;
}

// The records of a chunk are tested first and their hits handed on after, so
// that the test runs without a branch per hit; the hits are handed on while
// the next chunk is tested, so that the fetches that on_hit_found starts for
// them (column 1 of each) overlap the scan. A chunk holds some dozens of hits
// where they are sparse, and the two chunks' positions take 4 KiB of stack.
constexpr std::size_t chunk_size = 1024;

// The positions within a group of eight of the set bits of an 8-bit mask,
// in order, and their count.
struct group_hit_positions {
    std::uint16_t positions[group_size];
    unsigned count;
};

inline constexpr std::array<group_hit_positions, 256> hit_positions_of_mask = [] {
    std::array<group_hit_positions, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned bit = 0; bit < group_size; ++bit)
            if (mask & (1u << bit)) table[mask].positions[table[mask].count++] = static_cast<std::uint16_t>(bit);
    return table;
}();

// Appends the positions within the chunk of a group's hits to `positions`,
// which holds `count` of them, and returns the new count. It writes eight
// positions whatever the count, so `positions` needs room past the last.
[[gnu::always_inline]] inline std::size_t add_group_hits(std::uint16_t* positions, std::size_t count,
                                                         unsigned group_start, unsigned mask) noexcept {
    const group_hit_positions& hits = hit_positions_of_mask[mask];
    const __m128i in_group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hits.positions));
    const __m128i in_chunk = _mm_add_epi16(in_group, _mm_set1_epi16(static_cast<short>(group_start)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + count), in_chunk);
    return count + hits.count;
}

template <bool unit_stride, class OnMatch, class OnHitFound>
void scan_in_chunks(const double* front, std::ptrdiff_t stride, std::size_t records, const key_matcher& matcher,
                    OnMatch& on_match, OnHitFound& on_hit_found) {
    const lane_matcher lanes(matcher);
    // A chunk's hits are handed on while the next chunk is tested, one chunk
    // behind, so that what on_hit_found starts fetching for them arrives
    // meanwhile. The counts are locals of their own, so that they stay in
    // registers while the positions are stored.
    std::uint16_t positions[2][chunk_size + group_size];
    std::size_t pending_first = 0;
    std::size_t pending_count = 0;
    std::size_t current = 0;
    std::size_t first = 0;
    while (records - first >= group_size) {
        const std::size_t grouped = std::min(chunk_size, (records - first) / group_size * group_size);
        std::uint16_t* const found = positions[current];
        std::size_t count = 0;
        for (std::size_t group = 0; group < grouped; group += group_size)
            count = add_group_hits(
                found, count, static_cast<unsigned>(group),
                group_hits<unit_stride>(lanes, front + static_cast<std::ptrdiff_t>(first + group) * stride, stride));
        for (std::size_t hit = 0; hit < count; ++hit) on_hit_found(first + found[hit]);
        const std::uint16_t* const pending = positions[current ^ 1];
        for (std::size_t hit = 0; hit < pending_count; ++hit) on_match(pending_first + pending[hit]);
        pending_first = first;
        pending_count = count;
        current ^= 1;
        first += grouped;
    }
    const std::uint16_t* const pending = positions[current ^ 1];
    for (std::size_t hit = 0; hit < pending_count; ++hit) on_match(pending_first + pending[hit]);
    scan_one_by_one(front, stride, first, records, matcher, on_match);
}

#endif

}  // namespace column_scan_detail

template <class OnMatch, class OnHitFound>
void for_each_match(tables::float_matrix::column_view column, std::size_t records, const key_matcher& matcher,
                    OnMatch&& on_match, [[maybe_unused]] OnHitFound&& on_hit_found) {
    if (records == 0) return;
    const double* front = column.front();
    const std::ptrdiff_t stride = column.record_stride();
#if defined(__SSE2__)
    if (stride == 1) column_scan_detail::scan_in_chunks<true>(front, stride, records, matcher, on_match, on_hit_found);
    else column_scan_detail::scan_in_chunks<false>(front, stride, records, matcher, on_match, on_hit_found);
#else
    column_scan_detail::scan_one_by_one(front, stride, 0, records, matcher, on_match);
#endif
}

}  // namespace merging
