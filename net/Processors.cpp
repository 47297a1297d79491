#include "Processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace vorlix::nw {

namespace {

std::optional<std::string> firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    return line;
}

void keepLeast(std::optional<unsigned>& least, std::optional<unsigned> candidate) {
    if (candidate && (!least || *candidate < *least))
        least = candidate;
}

// The tightest quota from the group up to the root of its hierarchy: a group gets no more than
// any group above it allows. Groups whose files are not there (not visible from here, or no CPU
// controller) limit nothing.
std::optional<unsigned> quotaUpFrom(const std::string& mountPoint, std::string group, bool unified) {
    std::optional<unsigned> least;
    for (;;) {
        const std::string folder = mountPoint + group;
        if (unified) {
            if (const auto text = firstLine(folder + "/cpu.max"))
                keepLeast(least, processorsOfQuota(*text));
        } else {
            const auto quota = firstLine(folder + "/cpu.cfs_quota_us");
            const auto period = firstLine(folder + "/cpu.cfs_period_us");
            if (quota && period)
                keepLeast(least, processorsOfQuota(*quota + " " + *period));
        }
        const auto slash = group.rfind('/');
        if (group.empty() || slash == std::string::npos)
            return least;
        group.erase(slash);
    }
}

bool namesController(std::string_view controllers, std::string_view wanted) {
    while (!controllers.empty()) {
        const auto comma = controllers.find(',');
        if (controllers.substr(0, comma) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// The quota of the process's groups, in the unified hierarchy and in a separate CPU hierarchy,
// at the places where systems mount them.
std::optional<unsigned> controlGroupQuota() {
    std::ifstream file("/proc/self/cgroup");
    std::optional<unsigned> least;
    std::string line;
    while (std::getline(file, line)) {
        // hierarchy:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty())
            keepLeast(least, quotaUpFrom("/sys/fs/cgroup", group, true));
        else if (namesController(controllers, "cpu"))
            keepLeast(least, quotaUpFrom("/sys/fs/cgroup/cpu", group, false));
    }
    return least;
}

unsigned affinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A machine of more processors than the set holds refuses; it is counted as a whole then.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<unsigned> processorsOfQuota(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto quota = number(text.substr(0, space));
    const auto period = number(text.substr(space + 1));
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    const std::int64_t processors = (*quota - 1) / *period + 1;
    return static_cast<unsigned>(std::min<std::int64_t>(processors, UINT32_MAX));
}

unsigned usableProcessors() {
    unsigned processors = affinityProcessors();
    if (const auto quota = controlGroupQuota())
        processors = std::min(processors, *quota);
    return std::max(processors, 1u);
}

}  // namespace vorlix::nw
