#include "merging/key_matcher.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"
#include "merging/column_scan.hpp"
#include "merging/key_conversion.hpp"
#include "tables/float_matrix.hpp"

namespace {

using merge_test::inf;
using merge_test::nan;
using merging::convert_key;
using merging::key_matcher;

constexpr double two_to_the_52 = 4503599627370496.0;
constexpr double two_to_the_53 = 9007199254740992.0;
constexpr double two_to_the_63 = 9223372036854775808.0;
constexpr double two_to_the_64 = 18446744073709551616.0;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Keys of every kind of set: 0, [k, k + 1), a lone double, none (2^53 + 1 and
// 2^64 - 1024 lie between doubles) and 2^64 up.
const std::uint64_t keys[] = {
    0,
    1,
    7,
    std::uint64_t{1} << 52,
    (std::uint64_t{1} << 53) - 1,
    std::uint64_t{1} << 53,
    (std::uint64_t{1} << 53) + 1,
    (std::uint64_t{1} << 53) + 2,
    std::uint64_t{1} << 63,
    largest - 2047,  // 2^64 - 2048, the largest double below 2^64
    largest - 1023,
    largest,
};

double ulp_below(double value) { return std::nextafter(value, -inf); }
double ulp_above(double value) { return std::nextafter(value, inf); }

// The ends of every key's set with one ulp on either side, and the values
// that no set's ends reach: NaN, zeros, infinities, negatives, subnormals.
std::vector<double> test_values() {
    std::vector<double> values = {
        nan,
        -nan,
        0.0,
        -0.0,
        inf,
        -inf,
        -1.0,
        -0.5,
        -1e300,
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        ulp_below(std::numeric_limits<double>::min()),  // the largest subnormal
        std::numeric_limits<double>::min(),
        0.5,
        std::numeric_limits<double>::max(),
    };
    const double ends[] = {1.0,           2.0,           7.0,           8.0,          two_to_the_52,
                           two_to_the_52 + 1.0,          two_to_the_53 - 1.0,          two_to_the_53,
                           two_to_the_53 + 2.0,          two_to_the_53 + 4.0,          two_to_the_63,
                           ulp_above(two_to_the_63),     ulp_below(two_to_the_64),     two_to_the_64};
    for (double end : ends) values.insert(values.end(), {ulp_below(end), end, ulp_above(end)});
    return values;
}

std::string describe(std::uint64_t key, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "key %llu, value %.17g", static_cast<unsigned long long>(key), value);
    return text;
}

TEST(KeyMatcher, AcceptsExactlyTheValuesThatConvertToTheKey) {
    const std::vector<double> values = test_values();
    for (std::uint64_t key : keys) {
        const key_matcher matcher = key_matcher::for_key(key);
        std::size_t accepted = 0;
        for (double value : values) {
            EXPECT_EQ(matcher.matches(value), convert_key(value) == key) << describe(key, value);
            accepted += matcher.matches(value);
        }
        // Each key but the ones between doubles finds some test value.
        const bool between_doubles = key == (std::uint64_t{1} << 53) + 1 || key == largest - 1023;
        EXPECT_EQ(accepted == 0, between_doubles) << "key " << key;
    }
}

// The scan tests values in lanes and groups and the rest one by one: every key
// against every value at every position of a group, past the end of a chunk,
// through unit, wide and negative record strides.
TEST(KeyMatcher, TheScanAcceptsTheSameValuesInEveryLaneAndStride) {
    // Repeated with an odd period, each value comes in every lane and every
    // position of a group of eight; the length (several whole chunks, then
    // three groups and five records) reaches every part of the scan, the hits
    // handed on one chunk behind included.
    std::vector<double> period = test_values();
    if (period.size() % 2 == 0) period.push_back(nan);
    const std::size_t records = 2 * 2048 + 3 * 8 + 5;
    std::vector<double> column(records);
    for (std::size_t record = 0; record < records; ++record) column[record] = period[record % period.size()];

    struct layout {
        const char* name;
        std::ptrdiff_t record_stride;
    };
    for (const layout& l : {layout{"unit stride", 1}, layout{"stride 3", 3}, layout{"stride -1", -1},
                            layout{"stride -5", -5}}) {
        const std::size_t step = static_cast<std::size_t>(std::abs(l.record_stride));
        tables::float_storage storage = tables::float_storage::allocate(records * step);
        const std::size_t origin = l.record_stride < 0 ? (records - 1) * step : 0;
        for (std::size_t record = 0; record < records; ++record)
            storage.data()[static_cast<std::ptrdiff_t>(origin) + static_cast<std::ptrdiff_t>(record) * l.record_stride] =
                column[record];
        const tables::float_matrix table(std::move(storage), records, 1, l.record_stride, 1, origin);

        for (std::uint64_t key : keys) {
            std::vector<std::size_t> expected;
            for (std::size_t record = 0; record < records; ++record)
                if (convert_key(column[record]) == key) expected.push_back(record);
            std::vector<std::size_t> found;
            merging::for_each_match(table.column(0), records, key_matcher::for_key(key),
                                    [&](std::size_t record) { found.push_back(record); });
            EXPECT_EQ(found, expected) << l.name << ", key " << key;
        }
    }
}

// Usable in constant expressions, which also rules out undefined behaviour there.
static_assert(key_matcher::for_key(0).matches(-0.5) && !key_matcher::for_key(0).matches(1.0));
static_assert(key_matcher::for_key(7).matches(7.99) && !key_matcher::for_key(7).matches(8.0));
static_assert(key_matcher::for_key(largest).matches(inf) && !key_matcher::for_key(largest).matches(nan));

}  // namespace
