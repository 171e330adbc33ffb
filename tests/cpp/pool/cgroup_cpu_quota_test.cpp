/*
 * Checks how pool::cgroup_cpu_quota turns cgroup settings into a number of processors. Each case
 * gives the process's group list and mount table as text and writes its quota files into a fresh
 * temporary directory, which is passed along as the root of the file system. The fixture creates
 * that directory before the test body and removes it afterwards, so the result does not depend on
 * the machine's own cgroups.
 */
#include "pool/cgroup_cpu_quota.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct quota_case {
    const char* name;
    const char* process_cgroups;
    const char* mountinfo;
    // The paths must stay relative: joining an absolute path to the root would replace the root
    // and write outside the fixture.
    std::vector<std::pair<const char*, const char*>> files;  // path below the fixture root, content
    // Quota divided by period, rounded down but at least 1; empty when no usable limit is found.
    std::optional<std::uint64_t> expected;
};

// GoogleTest finds this by the argument's namespace and then shows a failing case by its name
// instead of its raw bytes.
void PrintTo(const quota_case& c, std::ostream* out) { *out << c.name; }

// The fields used here are the group at the root of the mount, the mount point and, after the lone
// dash, the file system type.
const char* const v2_mount = "30 20 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// A version 1 mount names its controllers in the last field. The cpu line also has an optional
// field, shared:9, so the number of fields before the dash varies.
const char* const v1_mount =
    "22 20 0:19 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "33 22 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 22 0:31 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

std::vector<quota_case> quota_cases() {
    // A limit of 150000 per 100000 is 1.5 processors and counts as 1, while 50000 per 100000 is
    // raised to 1. Levels above the group count too, and the smallest wins. The mount's root is
    // taken off the group path: with /outer mounted, /outer/inner is read from inner below the
    // mount point, and /elsewhere has no place there. The sequence \040 in a mount point stands
    // for a space. A quota of max or -1 sets no limit, and a word or a zero period is passed over.
    return {
        {"v2_limit_above_the_group", "0::/a/b\n", v2_mount,
         {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "250000 100000\n"}},
         2},
        {"v2_smallest_level_wins", "0::/a/b\n", v2_mount,
         {{"sys/fs/cgroup/a/b/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
         1},
        {"v2_without_limit", "0::/a\n", v2_mount, {{"sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, std::nullopt},
        {"v2_less_than_one_processor_counts_as_one", "0::/a\n", v2_mount,
         {{"sys/fs/cgroup/a/cpu.max", "50000 100000\n"}}, 1},
        {"v2_root_group", "0::/\n", v2_mount, {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3},
        {"v2_mount_of_a_subtree", "0::/outer/inner\n",
         "30 20 0:26 /outer /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/inner/cpu.max", "700000 100000\n"}}, 7},
        {"v2_escaped_mount_point", "0::/a\n", "30 20 0:26 / /srv/my\\040groups rw - cgroup2 cgroup2 rw\n",
         {{"srv/my groups/a/cpu.max", "200000 50000\n"}}, 4},
        {"v1_limit_on_the_cpu_controller_path", "5:memory:/g/h\n4:cpu,cpuacct:/g/h\n0::/\n", v1_mount,
         {{"sys/fs/cgroup/cpu,cpuacct/g/h/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/h/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1_group_that_is_the_mount_root", "4:cpu,cpuacct:/docker/x\n",
         "33 22 0:30 /docker/x /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n",
         {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1_other_controllers_do_not_count", "4:cpuacct:/g\n",
         "34 22 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n",
         {{"sys/fs/cgroup/cpuacct/g/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/cpuacct/g/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1_without_limit", "4:cpu,cpuacct:/g\n", v1_mount,
         {{"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"hybrid_takes_the_smaller_of_v1_and_v2", "4:cpu,cpuacct:/g\n0::/u\n",
         "33 22 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
         "42 22 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "500000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/unified/u/cpu.max", "200000 100000\n"}},
         2},
        {"unreadable_values_are_skipped", "0::/a/b\n", v2_mount,
         {{"sys/fs/cgroup/a/b/cpu.max", "lots 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "100000 0\n"}},
         std::nullopt},
        {"group_not_under_the_mount", "0::/elsewhere\n",
         "30 20 0:26 /outer /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, std::nullopt},
        {"nothing_to_read", "", "", {}, std::nullopt},
    };
}

class CgroupCpuQuota : public testing::TestWithParam<quota_case> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/croprows-cgroup-XXXXXX";
        // mkdtemp writes the final name into the array, which must therefore be writable. On
        // failure the assertion leaves SetUp with root_ still empty.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is no directory to remove.
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

TEST_P(CgroupCpuQuota, ReadsTheSmallestQuotaOnTheGroupPath) {
    const quota_case& c = GetParam();
    for (const auto& [path, content] : c.files) {
        const std::filesystem::path file = root_ / path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the content is on file
        // before the quota is read.
        std::ofstream(file) << content;
    }
    EXPECT_EQ(pool::cgroup_cpu_quota(pool::cgroup_sources{root_, c.process_cgroups, c.mountinfo}), c.expected);
}

// Case names become part of the test names, so they must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, CgroupCpuQuota, testing::ValuesIn(quota_cases()),
                         [](const testing::TestParamInfo<quota_case>& info) { return std::string(info.param.name); });

}  // namespace
