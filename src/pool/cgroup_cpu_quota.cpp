/*
 * Derives a processor limit from control-group quotas by joining two texts: the process's group
 * lines say which groups it is in, and the mount table says where those groups appear as
 * directories. For each relevant group line, the first mount that shows the group is walked from
 * the group's directory up to the mount point, and each level's quota feeds one shared minimum.
 * Files that are missing or do not parse add no limit instead of failing the lookup. Most parsing
 * works on string views, so the source texts must outlive the parsed mounts.
 */
#include "pool/cgroup_cpu_quota.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "pool/unsigned_decimal.hpp"

namespace pool {
namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part, so the
// result is never empty. The parts are views into the caller's text and are valid only as long as
// it is.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool contains(const std::vector<std::string_view>& items, std::string_view wanted) {
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

// An empty file gives an empty string; only a file that cannot be opened gives nothing. The stream
// is read to its end without asking for a size, since files under /proc report a size of 0.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Needed because the kernel ends these one-line files with a newline, which the strict number
// parser would reject.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape_octal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound requires three characters after the backslash. A backslash without three octal
        // digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The two paths own their text because unescaping builds new strings; the other members are views
// into the mountinfo text.
struct mount {
    std::string root;         // the directory of the mounted hierarchy that the mount shows
    std::string mount_point;  // where it is mounted
    std::string_view filesystem_type;
    std::vector<std::string_view> super_options;
};

// One line of mountinfo: ID, parent ID, major:minor, root, mount point,
// options, optional fields, "-", filesystem type, source, super options.
std::optional<mount> parse_mount(std::string_view line) {
    const std::vector<std::string_view> fields = split(line, ' ');
    // The number of optional fields varies, so the fields after them can only be found relative to
    // the "-". It must come after the six fixed fields and be followed by three more, which keeps
    // the indexing below in range.
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
        fields.end() - separator < 4)
        return std::nullopt;
    return mount{unescape_octal(fields[3]), unescape_octal(fields[4]), separator[1], split(separator[3], ',')};
}

std::vector<mount> parse_mounts(std::string_view mountinfo) {
    std::vector<mount> mounts;
    // The empty part after the final newline has too few fields and is dropped like any malformed
    // line.
    for (const std::string_view line : split(mountinfo, '\n'))
        if (std::optional<mount> parsed = parse_mount(line)) mounts.push_back(std::move(*parsed));
    return mounts;
}

// The group's path below the mount's root, or nothing when the mount does not show the group.
std::optional<std::string_view> path_below_mount_root(std::string_view group, std::string_view mount_root) {
    if (mount_root == "/") return group;
    if (group == mount_root) return std::string_view("/");
    // The slash check stops a match in the middle of a name: with mount root "/a", group "/a/b"
    // gives "/b", but "/ab" gives nothing.
    if (group.size() > mount_root.size() && group.substr(0, mount_root.size()) == mount_root &&
        group[mount_root.size()] == '/')
        return group.substr(mount_root.size());
    return std::nullopt;
}

// The group's directory and every directory above it up to the mount point, deepest first.
std::vector<std::filesystem::path> directories_on_path(const std::filesystem::path& root, const mount& where,
                                                       std::string_view group) {
    const std::optional<std::string_view> below = path_below_mount_root(group, where.root);
    if (!below) return {};
    // The leading slash is removed first, because appending an absolute path with operator/ would
    // discard root.
    std::filesystem::path directory = root / std::filesystem::path(where.mount_point).relative_path();
    std::vector<std::filesystem::path> directories{directory};
    for (const std::string_view component : split(*below, '/')) {
        // The path below the mount starts with "/", so its first component is empty; for "/"
        // alone, just the mount point remains.
        if (component.empty() || component == ".") continue;
        directory /= std::string(component);
        directories.push_back(directory);
    }
    std::reverse(directories.begin(), directories.end());
    return directories;
}

void keep_smallest(std::optional<std::uint64_t>& smallest, std::uint64_t quota, std::uint64_t period) {
    // A zero period would divide by zero, so such a level counts as having no limit.
    if (period == 0) return;
    // Whole processors only: 250000 / 100000 gives 2, and 50000 / 100000 gives 0, which stays 0
    // here and is raised by cgroup_cpu_quota at the end.
    const std::uint64_t processors = quota / period;
    if (!smallest || processors < *smallest) smallest = processors;
}

// cgroup v2: cpu.max holds "max PERIOD" (no limit) or "QUOTA PERIOD".
void read_v2_level(const std::filesystem::path& directory, std::optional<std::uint64_t>& smallest) {
    const std::optional<std::string> text = read_file(directory / "cpu.max");
    if (!text) return;
    const std::vector<std::string_view> fields = split(trimmed(*text), ' ');
    if (fields.size() != 2 || fields[0] == "max") return;
    const std::optional<std::uint64_t> quota = parse_unsigned_decimal(fields[0]);
    const std::optional<std::uint64_t> period = parse_unsigned_decimal(fields[1]);
    if (quota && period) keep_smallest(smallest, *quota, *period);
}

// cgroup v1: cpu.cfs_quota_us is -1 without a limit.
void read_v1_level(const std::filesystem::path& directory, std::optional<std::uint64_t>& smallest) {
    const std::optional<std::string> quota_text = read_file(directory / "cpu.cfs_quota_us");
    const std::optional<std::string> period_text = read_file(directory / "cpu.cfs_period_us");
    if (!quota_text || !period_text) return;
    // The -1 needs no case of its own: the parser rejects the minus sign, so the level adds no
    // limit.
    const std::optional<std::uint64_t> quota = parse_unsigned_decimal(trimmed(*quota_text));
    const std::optional<std::uint64_t> period = parse_unsigned_decimal(trimmed(*period_text));
    if (quota && period) keep_smallest(smallest, *quota, *period);
}

}  // namespace

std::optional<std::uint64_t> cgroup_cpu_quota(const cgroup_sources& sources) {
    const std::vector<mount> mounts = parse_mounts(sources.mountinfo);
    std::optional<std::uint64_t> smallest;
    // Lines of /proc/self/cgroup: "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
    for (const std::string_view line : split(sources.process_cgroups, '\n')) {
        const std::size_t first_colon = line.find(':');
        if (first_colon == std::string_view::npos) continue;
        const std::size_t second_colon = line.find(':', first_colon + 1);
        if (second_colon == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first_colon);
        const std::vector<std::string_view> controllers =
            split(line.substr(first_colon + 1, second_colon - first_colon - 1), ',');
        // Everything after the second colon is the path, so further colons stay part of it.
        const std::string_view group = line.substr(second_colon + 1);
        // Splitting the empty controller field of a v2 line gives one empty part, hence the
        // comparison with a list holding one empty string.
        const bool unified = id == "0" && controllers == std::vector<std::string_view>{""};
        if (!unified && !contains(controllers, "cpu")) continue;
        for (const mount& where : mounts) {
            const bool matches = unified ? where.filesystem_type == "cgroup2"
                                         : where.filesystem_type == "cgroup" && contains(where.super_options, "cpu");
            if (!matches) continue;
            const std::vector<std::filesystem::path> directories = directories_on_path(sources.root, where, group);
            // This mount shows another part of the hierarchy, so a later one may still show the
            // group.
            if (directories.empty()) continue;
            // A quota on a parent group also limits its children, so every level counts, not just
            // the group's own.
            for (const std::filesystem::path& directory : directories) {
                if (unified)
                    read_v2_level(directory, smallest);
                else
                    read_v1_level(directory, smallest);
            }
            // Another mount showing the same group would only repeat the same limits.
            break;
        }
    }
    // Raised only after all levels are compared, so a quota below one processor still counts as
    // the smallest.
    if (smallest && *smallest == 0) smallest = 1;
    return smallest;
}

std::optional<std::uint64_t> process_cgroup_cpu_quota() {
    const std::optional<std::string> process_cgroups = read_file("/proc/self/cgroup");
    const std::optional<std::string> mountinfo = read_file("/proc/self/mountinfo");
    if (!process_cgroups || !mountinfo) return std::nullopt;
    return cgroup_cpu_quota(cgroup_sources{"/", *process_cgroups, *mountinfo});
}

}  // namespace pool
