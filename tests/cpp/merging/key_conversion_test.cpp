/*
 * Checks the conversion of a double key to an unsigned 64-bit integer, on which matching by
 * conversion rests. NaN and values below 1 give 0, larger values lose their fraction, and values
 * from 2^64 up give the largest integer. The table runs one test per value, a further test
 * compares conversions with each other, and the static_asserts repeat a few values at compile
 * time.
 */
#include "merging/key_conversion.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "merge_test_support.hpp"

namespace {

using merge_test::inf;
using merge_test::nan;
using merging::convert_key;

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
constexpr double two_to_the_63 = 9223372036854775808.0;
constexpr double two_to_the_64 = 18446744073709551616.0;
// Doubles just below 2^64 are 2048 apart, so this is 2^64 - 2048. It fits the integer type and
// must convert exactly, not to the largest key.
constexpr double below_two_to_the_64 = 18446744073709549568.0;  // the largest double below 2^64

struct conversion_case {
    const char* name;
    double value;
    std::uint64_t key;
};

// The values crowd around the points where the result changes course: zero, one, 2^63, where a
// signed 64-bit integer would overflow, and 2^64, where the result stops growing.
const conversion_case conversion_cases[] = {
    {"nan", nan, 0},
    {"negative nan", -nan, 0},
    {"minus infinity", -inf, 0},
    {"large negative", -1e300, 0},
    {"minus three", -3.0, 0},
    {"minus one", -1.0, 0},
    {"minus a half", -0.5, 0},
    {"just below zero", -std::numeric_limits<double>::denorm_min(), 0},
    {"minus zero", -0.0, 0},
    {"plus zero", 0.0, 0},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 0},
    {"zero point four", 0.4, 0},
    {"a half", 0.5, 0},
    {"just below one", 0.99999999999999989, 0},
    {"one", 1.0, 1},
    {"seven point two", 7.2, 7},
    {"seven point nine nine", 7.99, 7},
    {"two to the 53 plus two", 9007199254740994.0, 9007199254740994u},
    {"just below two to the 63", 9223372036854774784.0, 9223372036854774784u},
    {"two to the 63", two_to_the_63, 9223372036854775808u},
    {"above two to the 63", 9223372036854777856.0, 9223372036854777856u},
    {"largest below two to the 64", below_two_to_the_64, 18446744073709549568u},
    {"two to the 64", two_to_the_64, largest},
    {"1e20", 1e20, largest},
    {"largest double", std::numeric_limits<double>::max(), largest},
    {"plus infinity", inf, largest},
};

class KeyConversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(KeyConversion, GivesTheUnsignedIntegerOfTheValue) {
    EXPECT_EQ(convert_key(GetParam().value), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Values, KeyConversion, ::testing::ValuesIn(conversion_cases),
                         [](const ::testing::TestParamInfo<conversion_case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, so two cases may not differ merely
                             // by a space against an underscore.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(KeyConversion, ValuesMatchWhenTheirConversionsAreEqual) {
    EXPECT_EQ(convert_key(7.2), convert_key(7.9));
    for (double zero_like : {-3.0, -0.5, 0.4, nan}) EXPECT_EQ(convert_key(zero_like), 0u) << zero_like;
    EXPECT_EQ(convert_key(1e20), convert_key(inf));
    // Neighbouring doubles on either side of the limit keep separate keys: 2^64 - 2048 converts to
    // itself, 2^64 to 2^64 - 1.
    EXPECT_NE(convert_key(below_two_to_the_64), convert_key(two_to_the_64));
}

// The conversion is usable in constant expressions, which also rules out undefined behaviour there.
static_assert(convert_key(-0.5) == 0);
static_assert(convert_key(7.99) == 7);
static_assert(convert_key(two_to_the_63) == 9223372036854775808u);
static_assert(convert_key(two_to_the_64) == largest);

}  // namespace
