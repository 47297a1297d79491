// How many processors this process can use at once, for deciding whether a thread may spin.
#pragma once

#include <optional>
#include <string_view>

namespace vorlix::nw {

// The processors of the calling thread's affinity mask (a new thread inherits it, so at start-up
// that is the process's), fewer when a CPU quota of the process's control group, or of one above
// it, allows less time than that. At least 1.
unsigned usableProcessors();

// The processors that a control group's CPU quota allows, rounded up: the text is a quota and a
// period in microseconds ("150000 100000" gives 2). None for an unlimited quota ("max" or a
// negative one) and for a text that is not a quota.
std::optional<unsigned> processorsOfQuota(std::string_view quotaAndPeriod);

}  // namespace vorlix::nw
