/*
 * Checks how the number of workers is chosen: from a given count, from two environment variables,
 * or from the processors the process may use. The parser of unsigned decimals is tested first,
 * because it shows which override texts count as numbers. The other tests change the environment
 * and the thread's affinity mask, and two scope guards put these back so that later tests see the
 * old state.
 */
#include "pool/worker_count.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pool/cgroup_cpu_quota.hpp"
#include "pool/processor_count.hpp"
#include "pool/unsigned_decimal.hpp"

namespace {

TEST(UnsignedDecimal, AcceptsDigitsWithAnOptionalPlusBelowTwoToThe64) {
    struct parse_case {
        const char* text;
        std::optional<std::uint64_t> expected;
    };
    // The largest accepted value is 2^64 - 1; one more gives no value instead of wrapping to 0. A
    // minus sign is refused even before a zero, and so are spaces on either side.
    const parse_case cases[] = {
        {"3", 3},
        {"+3", 3},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-3", std::nullopt},
        {"-0", std::nullopt},
        {"3 ", std::nullopt},
        {" 3", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++3", std::nullopt},
        {"3\xff", std::nullopt},
        {"\xef\xbc\x93", std::nullopt},  // a full-width digit three
    };
    for (const parse_case& c : cases) EXPECT_EQ(pool::parse_unsigned_decimal(c.text), c.expected) << c.text;
}

// Sets or unsets one environment variable for the life of the object.
class scoped_environment {
public:
    // A null value unsets the variable, whereas an empty string sets it to empty. The name is kept
    // as a pointer and must outlive the object.
    scoped_environment(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since setenv or unsetenv may invalidate the
        // text that getenv points to.
        if (const char* old = ::getenv(name)) saved_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;
    // An empty saved_ means the variable was unset before, which differs from a variable that held
    // an empty string.
    ~scoped_environment() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Zero is free to serve as this mark because no case expects a count of 0.
constexpr std::uint64_t processors = 0;  // stands for "the processor count" in the table below

TEST(DefaultWorkerCount, FollowsTheOverridesInOrder) {
    struct override_case {
        const char* first;
        const char* second;
        std::uint64_t expected;
    };
    // A valid first override decides, and its 0 asks for the processor count even when the second
    // says 6. An unset or unparsable first one, such as "-3", passes the choice to the second,
    // where 0 or "-6" again gives the processor count.
    const override_case cases[] = {
        {"3", nullptr, 3},
        {"+3", nullptr, 3},
        {"3", "6", 3},
        {"0", nullptr, processors},
        {"0", "6", processors},
        {"-3", nullptr, processors},
        {"-3", "6", 6},
        {"3 ", nullptr, processors},
        {"3 ", "6", 6},
        {"x", nullptr, processors},
        {"x", "+6", 6},
        {"", "6", 6},
        {"\xff", "6", 6},
        {"18446744073709551616", "6", 6},
        {"18446744073709551615", nullptr, 18446744073709551615ULL},
        {nullptr, "0", processors},
        {nullptr, "6", 6},
        {nullptr, "-6", processors},
        {nullptr, nullptr, processors},
    };
    const std::uint64_t processor_count = pool::processor_count();
    for (const override_case& c : cases) {
        const scoped_environment first(pool::worker_count_override, c.first);
        const scoped_environment second(pool::processor_count_override, c.second);
        const std::uint64_t expected = c.expected == processors ? processor_count : c.expected;
        const std::string label = std::string(c.first ? c.first : "(unset)") + " / " + (c.second ? c.second : "(unset)");
        EXPECT_EQ(pool::default_worker_count(), expected) << label;
        // Asking for 0 workers takes the default but caps it: an override of 2^64 - 1 comes back
        // whole above and as 65535 here.
        EXPECT_EQ(pool::worker_count(0), std::min<std::uint64_t>(expected, 65535)) << label;
    }
}

TEST(WorkerCount, GivenCountsStandAndEveryCountStopsAt65535) {
    // The override exceeds the cap, so the last check sees 100000 cut to 65535, while the given
    // count of 1 shows that it is ignored for nonzero requests.
    const scoped_environment first(pool::worker_count_override, "100000");
    EXPECT_EQ(pool::worker_count(1), 1U);
    EXPECT_EQ(pool::worker_count(65535), 65535U);
    EXPECT_EQ(pool::worker_count(65536), 65535U);
    EXPECT_EQ(pool::worker_count(~std::uint64_t{0}), 65535U);
    EXPECT_EQ(pool::worker_count(0), 65535U);
}

// Restores the calling thread's affinity mask when it ends.
class scoped_affinity {
public:
    scoped_affinity() { ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0; }
    scoped_affinity(const scoped_affinity&) = delete;
    scoped_affinity& operator=(const scoped_affinity&) = delete;
    ~scoped_affinity() {
        if (ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    // Must be true before saved() is used, as the mask is otherwise not the thread's own.
    bool ok() const { return ok_; }
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_{};
    bool ok_ = false;
};

TEST(DefaultWorkerCount, CountsTheProcessorsOfTheAffinityMask) {
    // With both overrides unset, the default has to come from the affinity mask and the quota.
    const scoped_environment first(pool::worker_count_override, nullptr);
    const scoped_environment second(pool::processor_count_override, nullptr);
    const scoped_affinity affinity;
    ASSERT_TRUE(affinity.ok());
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        // Processors outside the saved mask are passed over, as the thread may not be allowed to
        // run on them.
        if (!CPU_ISSET(cpu, &affinity.saved())) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
        ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
        // The test process may itself be under a quota: with 2 processors chosen and a quota of 1,
        // the default is 1. Without a quota, the number chosen stands in and the minimum changes
        // nothing.
        const std::uint64_t quota = pool::process_cgroup_cpu_quota().value_or(taken);
        EXPECT_EQ(pool::default_worker_count(), std::min<std::uint64_t>(taken, quota)) << taken << " processors";
    }
}

}  // namespace
