// The send queue's bookkeeping on its own, without a socket.
#include "SendQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

using namespace vorlix::nw;
using testing::ElementsAre;

namespace {

std::shared_ptr<const Message> event(std::uint32_t command, int priority, std::uint32_t dataSize = 0) {
    auto message = newEvent(command, dataSize, nullptr);
    message->setPriority(priority);
    return message;
}

// Writes everything out, as the write completions would, and lists the commands in order.
std::vector<std::uint32_t> drain(SendQueue& queue) {
    std::vector<std::uint32_t> order;
    for (const Message* m = queue.currentMessage(); m != nullptr; m = queue.currentMessage()) {
        order.push_back(m->command());
        queue.finishCurrent();
    }
    return order;
}

}  // namespace

TEST(SendQueue, PriorityThreeWaitsBehindThePriorityTwoMessagesAlreadyQueued) {
    SendQueue queue;
    EXPECT_EQ(queue.add(event(1, 3)), 1u);  // nothing being written: becomes current at once
    EXPECT_EQ(queue.add(event(2, 2)), 2u);
    EXPECT_EQ(queue.add(event(3, 3)), 3u);
    EXPECT_EQ(queue.add(event(4, 2)), 4u);
    EXPECT_EQ(queue.add(event(5, 1)), 5u);
    EXPECT_THAT(drain(queue), ElementsAre(1, 5, 2, 3, 4));
    EXPECT_EQ(queue.queuedMessages(), 0u);
}

TEST(SendQueue, ByteCountWrapsModulo2To32) {
    SendQueue queue;
    try {
        // Sixteen of the largest messages: 4 GiB of address space, never touched.
        for (int i = 0; i < 16; ++i)
            queue.add(event(300, 1, maxDataSize));
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "this machine does not lend 4 GiB of address space";
    }
    EXPECT_EQ(queue.queuedMessages(), 16u);
    EXPECT_EQ(queue.queuedBytes(), 0u);
    queue.add(event(301, 1, 5));
    EXPECT_EQ(queue.queuedBytes(), 5u);
    EXPECT_EQ(queue.finishCurrent(), 16u);
    EXPECT_EQ(queue.queuedBytes(), 5u - maxDataSize);
}
