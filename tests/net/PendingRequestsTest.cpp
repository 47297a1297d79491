// A connection's outstanding requests on their own, without a socket.
#include "ResponseWaiting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// While set, every allocation on this thread fails, as when memory has run out.
thread_local bool allocationsFail = false;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsFail)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using vorlix::nw::PendingRequests;
using vorlix::nw::WaitInfo;

bool ended(WaitInfo& info) {
    std::lock_guard lock(info.mutex);
    return info.ended && info.answered.load();
}

TEST(PendingRequests, EndingWakesEveryWaiterAlsoWhenMemoryHasRunOut) {
    static_assert(noexcept(std::declval<PendingRequests&>().endAll()));
    PendingRequests requests;
    std::vector<std::shared_ptr<WaitInfo>> waiting;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        waiting.push_back(std::make_shared<WaitInfo>(id));
        requests.add(waiting.back());
    }
    allocationsFail = true;
    requests.endAll();
    allocationsFail = false;
    for (const auto& info : waiting) {
        SCOPED_TRACE(info->requestId);
        EXPECT_TRUE(ended(*info));
        // The waiter withdraws its record afterwards as always; nothing is left to find.
        requests.remove(info);
        EXPECT_EQ(requests.find(info->requestId), nullptr);
    }
    // A request registered later is ended at once.
    auto late = std::make_shared<WaitInfo>(4);
    requests.add(late);
    EXPECT_TRUE(ended(*late));
    EXPECT_EQ(requests.find(4), nullptr);
}

}  // namespace
