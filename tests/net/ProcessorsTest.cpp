#include "Processors.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <optional>
#include <thread>
#include <vector>

using namespace vorlix::nw;

TEST(Processors, AQuotaAllowsItsShareOfProcessorsRoundedUp) {
    struct Case {
        const char* text;
        std::optional<unsigned> processors;
    };
    const Case cases[] = {
        {"max 100000", std::nullopt},
        {"-1 100000", std::nullopt},
        {"100000 100000", 1u},
        {"150000 100000", 2u},
        {"200000 100000", 2u},
        {"50000 100000", 1u},
        {"1 100000", 1u},
        {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"", std::nullopt},
        {"100000", std::nullopt},
        {"lots 100000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(processorsOfQuota(c.text), c.processors);
    }
}

// Under taskset (or a container's processor set) only the processors of the mask can run the
// process, however many the machine has.
TEST(Processors, OnlyThoseOfTheAffinityMaskCount) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            allowed.push_back(cpu);
    for (std::size_t count = 1; count <= std::min<std::size_t>(2, allowed.size()); ++count) {
        SCOPED_TRACE(count);
        unsigned seen = 0;
        // On a thread of its own, whose mask is changed without touching the test's.
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < count; ++i)
                CPU_SET(allowed[i], &some);
            if (::pthread_setaffinity_np(::pthread_self(), sizeof some, &some) == 0)
                seen = usableProcessors();
        }).join();
        EXPECT_EQ(seen, count);
    }
    EXPECT_LE(usableProcessors(), allowed.size());
}
