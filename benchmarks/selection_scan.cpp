// Times the selection of a crop row's point records against the bare loop over
// the same table, in nanoseconds per visited record, on one thread.
//
//     selection_scan [--repeats N]
//
// The floor is the least a scan in table order can cost: a loop over column 0
// that counts the values in [key_a, key_a + 1), without reading column 1 or
// copying anything, once as a plain loop (which GCC does not vectorise at the
// x86-64 baseline) and once written with SSE2 (on other processors, the plain
// loop again). The selection visits the same records and also reads column 1
// where column 0 matched and copies the selected records.
//
// Each table holds the points of 1000 crop rows, 25 to a tile: key_a is the
// tile (40 values), key_b the row within it, every crop row has the same share
// of the points and the records are shuffled. Each figure is the shortest of
// N runs (default 5) of scans for a fixed set of crop rows; the contestants
// run in turns.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "merging/select_point_records.hpp"
#include "tables/float_matrix.hpp"

namespace {

constexpr std::size_t crop_rows = 1000;
constexpr std::size_t rows_per_tile = 25;
// Enough scans for about 10^8 visited records per run, and at least four.
constexpr std::size_t visits_per_run = 100'000'000;

struct crop_row_key {
    std::uint64_t key_a;
    std::uint64_t key_b;
};

crop_row_key key_of(std::size_t crop_row) { return {crop_row / rows_per_tile, crop_row % rows_per_tile}; }

enum class storage_order { c, fortran };

// `points` records of `columns` columns, stored in `order`: columns 0 and 1
// hold the keys of a crop row, the others made-up coordinates and values.
tables::float_matrix make_points(std::size_t points, std::size_t columns, storage_order order) {
    std::vector<std::size_t> owner(points);
    for (std::size_t point = 0; point < points; ++point) owner[point] = point % crop_rows;
    std::mt19937_64 random(20261230);
    for (std::size_t point = points; point > 1; --point) std::swap(owner[point - 1], owner[random() % point]);

    tables::float_storage storage = tables::float_storage::allocate(points * columns);
    const bool c_order = order == storage_order::c;
    const std::ptrdiff_t record_stride = c_order ? static_cast<std::ptrdiff_t>(columns) : 1;
    const std::ptrdiff_t column_stride = c_order ? 1 : static_cast<std::ptrdiff_t>(points);
    for (std::size_t point = 0; point < points; ++point) {
        const crop_row_key key = key_of(owner[point]);
        for (std::size_t column = 0; column < columns; ++column) {
            const double value = column == 0   ? static_cast<double>(key.key_a)
                                 : column == 1 ? static_cast<double>(key.key_b)
                                               : static_cast<double>(point) * 0.25 + static_cast<double>(column);
            storage.data()[static_cast<std::ptrdiff_t>(point) * record_stride +
                           static_cast<std::ptrdiff_t>(column) * column_stride] = value;
        }
    }
    return tables::float_matrix(std::move(storage), points, columns, record_stride, column_stride, 0);
}

// The bare loop: column 0 read through a pointer stepped by the record stride,
// a range test, a count. Unit strides get their own instance, so that the
// floor of a column-major table reads contiguous values as such.
template <bool unit_stride>
std::size_t count_in_range(const double* value, std::ptrdiff_t stride, std::size_t records, double lower,
                           double upper) {
    if constexpr (unit_stride) stride = 1;
    std::size_t count = 0;
    for (std::size_t record = 0; record < records; ++record, value += stride)
        count += static_cast<std::size_t>((*value >= lower) & (*value < upper));
    return count;
}

#if defined(__SSE2__)
// The same loop written with SSE2, two values at a time: the floor of a scan
// that the compiler would vectorise (it does not, at the x86-64 baseline).
template <bool unit_stride>
std::size_t count_in_range_sse2(const double* value, std::ptrdiff_t stride, std::size_t records, double lower,
                                double upper) {
    if constexpr (unit_stride) stride = 1;
    const __m128d lower_lanes = _mm_set1_pd(lower);
    const __m128d upper_lanes = _mm_set1_pd(upper);
    __m128i counts[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    std::size_t record = 0;
    for (; records - record >= 4; record += 4) {
        const double* four = value + static_cast<std::ptrdiff_t>(record) * stride;
        for (int half = 0; half < 2; ++half) {
            const double* two = four + 2 * half * stride;
            const __m128d values = unit_stride ? _mm_loadu_pd(two) : _mm_loadh_pd(_mm_load_sd(two), two + stride);
            const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(values, lower_lanes), _mm_cmplt_pd(values, upper_lanes));
            counts[half] = _mm_sub_epi64(counts[half], _mm_castpd_si128(in_range));  // a match is -1
        }
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi64(counts[0], counts[1]));
    return lanes[0] + lanes[1] +
           count_in_range<unit_stride>(value + static_cast<std::ptrdiff_t>(record) * stride, stride, records - record,
                                       lower, upper);
}
#endif

enum class floor_kind { plain, sse2 };

template <floor_kind kind, bool unit_stride>
std::size_t count_key_a(const double* column_0, std::ptrdiff_t stride, std::size_t records, double lower,
                        double upper) {
#if defined(__SSE2__)
    if constexpr (kind == floor_kind::sse2) return count_in_range_sse2<unit_stride>(column_0, stride, records, lower, upper);
#endif
    return count_in_range<unit_stride>(column_0, stride, records, lower, upper);
}

template <floor_kind kind>
[[gnu::noinline]] std::size_t floor_scan(const tables::float_matrix& points, std::uint64_t key_a) {
    const double* column_0 = points.storage().data() + points.origin();
    const double lower = static_cast<double>(key_a);
    const double upper = lower + 1.0;
    return points.record_stride() == 1
               ? count_key_a<kind, true>(column_0, 1, points.records(), lower, upper)
               : count_key_a<kind, false>(column_0, points.record_stride(), points.records(), lower, upper);
}

using clock_type = std::chrono::steady_clock;

// ns per visited record of one run of `scans` scans; `scan(crop_row)` is one scan.
template <class Scan>
double time_run(std::size_t scans, std::size_t records, std::size_t& sink, Scan scan) {
    const clock_type::time_point start = clock_type::now();
    for (std::size_t s = 0; s < scans; ++s) sink += scan((s * 7919) % crop_rows);
    const std::chrono::duration<double, std::nano> elapsed = clock_type::now() - start;
    return elapsed.count() / static_cast<double>(scans * records);
}

// The shortest of `repeats` runs of each contestant, in ns per visited record.
struct timing {
    double selection = std::numeric_limits<double>::infinity();
    double floor = std::numeric_limits<double>::infinity();
    double sse2_floor = std::numeric_limits<double>::infinity();
};

timing measure(const tables::float_matrix& points, int repeats) {
    const std::size_t records = points.records();
    const std::size_t scans = std::max<std::size_t>(4, visits_per_run / records);
    // Every crop row owns the same share of the points; a tile owns 25 crop rows.
    const std::size_t expected_selected = scans * (records / crop_rows);
    const std::size_t expected_counted = expected_selected * rows_per_tile;
    timing best;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        std::size_t selected = 0, counted = 0, sse2_counted = 0;
        best.selection = std::min(best.selection, time_run(scans, records, selected, [&](std::size_t row) {
            return merging::select_point_records(points, key_of(row).key_a, key_of(row).key_b).size();
        }));
        best.floor = std::min(best.floor, time_run(scans, records, counted, [&](std::size_t row) {
            return floor_scan<floor_kind::plain>(points, key_of(row).key_a);
        }));
        best.sse2_floor = std::min(best.sse2_floor, time_run(scans, records, sse2_counted, [&](std::size_t row) {
            return floor_scan<floor_kind::sse2>(points, key_of(row).key_a);
        }));
        if (selected != expected_selected || counted != expected_counted || sse2_counted != expected_counted) {
            std::fprintf(stderr, "wrong counts: %zu selected, %zu and %zu counted in %zu scans\n", selected, counted,
                         sse2_counted, scans);
            std::exit(1);
        }
    }
    return best;
}

int parse_repeats(int argc, char** argv) {
    if (argc == 1) return 5;
    if (argc == 3 && std::strcmp(argv[1], "--repeats") == 0) {
        const int repeats = std::atoi(argv[2]);
        if (repeats > 0) return repeats;
    }
    std::fprintf(stderr, "usage: %s [--repeats N]\n", argv[0]);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = parse_repeats(argc, argv);
    // Multiples of the crop-row count, so that every crop row owns as many points.
    const std::size_t sizes[] = {20'000, 300'000, 2'000'000};
    const std::size_t column_counts[] = {6, 12};
    std::printf("| points | order | columns | selection ns/record | floor ns/record | ratio | SSE2 floor ns/record "
                "| ratio |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t size : sizes)
        for (storage_order order : {storage_order::c, storage_order::fortran})
            for (std::size_t columns : column_counts) {
                const tables::float_matrix points = make_points(size, columns, order);
                const timing t = measure(points, repeats);
                std::printf("| %zu | %s | %zu | %.3f | %.3f | %.2f | %.3f | %.2f |\n", size,
                            order == storage_order::c ? "C" : "Fortran", columns, t.selection, t.floor,
                            t.selection / t.floor, t.sse2_floor, t.selection / t.sse2_floor);
                std::fflush(stdout);
            }
    return 0;
}
