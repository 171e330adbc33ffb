#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pool {

// What the control-group lookup reads: the texts of /proc/self/cgroup and
// /proc/self/mountinfo, and the directory under which the mount points that
// mountinfo names are found ("/" on a live system, a fixture tree in tests).
struct cgroup_sources {
    std::filesystem::path root;
    std::string process_cgroups;
    std::string mountinfo;
};

// The number of whole processors that the CPU quotas of the process's control
// groups allow: for every group on the process's path, cgroup v2 (cpu.max) and
// v1 (cpu.cfs_quota_us / cpu.cfs_period_us of the cpu controller) alike, quota
// divided by period, whole part; the smallest of them, at least 1. Nothing
// when no group on the path sets a quota or nothing can be read.
std::optional<std::uint64_t> cgroup_cpu_quota(const cgroup_sources& sources);

// The same for the running process, from the live /proc and cgroup mounts.
std::optional<std::uint64_t> process_cgroup_cpu_quota();

}  // namespace pool
