// The send queue's bookkeeping on its own, without a socket.
#include "SendQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <optional>

using namespace vorlix::nw;
using testing::ElementsAre;

namespace {

std::shared_ptr<const Message> event(std::uint32_t command, int priority, std::uint32_t dataSize = 0) {
    auto message = newEvent(command, dataSize, nullptr);
    message->setPriority(priority);
    return message;
}

// Writes everything out from the first turn, as the write completions would, and lists the
// commands in order.
std::vector<std::uint32_t> drain(SendQueue& queue, std::optional<SendQueue::WriteTurn> turn) {
    std::vector<std::uint32_t> order;
    while (turn) {
        order.push_back(turn->message().command());
        turn = queue.finishCurrent(std::move(*turn));
    }
    return order;
}

}  // namespace

TEST(SendQueue, PriorityThreeWaitsBehindThePriorityTwoMessagesAlreadyQueued) {
    SendQueue queue;
    auto first = queue.add(event(1, 3));  // nothing being written: becomes current at once
    ASSERT_TRUE(first.has_value());
    const std::pair<std::uint32_t, int> waiting[] = {{2, 2}, {3, 3}, {4, 2}, {5, 1}};  // command, priority
    for (const auto& [command, priority] : waiting)
        EXPECT_FALSE(queue.add(event(command, priority)).has_value());
    EXPECT_EQ(queue.queuedMessages(), 5u);
    EXPECT_THAT(drain(queue, std::move(first)), ElementsAre(1, 5, 2, 3, 4));
    EXPECT_EQ(queue.queuedMessages(), 0u);
    EXPECT_FALSE(queue.halted());
}

// Why a turn holds one message: everything in a turn is being written, so whatever a turn took
// along could neither be overtaken nor removed any more.
TEST(SendQueue, DuringASecondWriteAPriorityZeroMessageOvertakesAndTheMessagesBehindStayRemovable) {
    SendQueue queue;
    auto first = queue.add(event(1, 1));
    ASSERT_TRUE(first.has_value());
    for (std::uint32_t command : {2, 3, 4})
        EXPECT_FALSE(queue.add(event(command, 1)).has_value());
    // The first write is done; the second is in flight while these come.
    auto second = queue.finishCurrent(std::move(*first));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(queue.add(event(5, 0)).has_value());
    queue.removeCommands({4});
    EXPECT_EQ(queue.queuedMessages(), 3u);
    EXPECT_THAT(drain(queue, std::move(second)), ElementsAre(2, 5, 3));
}

TEST(SendQueue, ByteCountWrapsModulo2To32) {
    SendQueue queue;
    std::optional<SendQueue::WriteTurn> turn;
    try {
        // Sixteen of the largest messages: 4 GiB of address space, never touched.
        turn = queue.add(event(300, 1, maxDataSize));
        for (int i = 1; i < 16; ++i)
            queue.add(event(300, 1, maxDataSize));
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "this machine does not lend 4 GiB of address space";
    }
    EXPECT_EQ(queue.queuedMessages(), 16u);
    EXPECT_EQ(queue.queuedBytes(), 0u);
    queue.add(event(301, 1, 5));
    EXPECT_EQ(queue.queuedBytes(), 5u);
    ASSERT_TRUE(turn.has_value());
    EXPECT_TRUE(queue.finishCurrent(std::move(*turn)).has_value());
    EXPECT_EQ(queue.queuedMessages(), 16u);
    EXPECT_EQ(queue.queuedBytes(), 5u - maxDataSize);
}

TEST(SendQueue, ADroppedTurnHaltsTheQueueForGoodAndEverythingStaysCounted) {
    struct Case {
        const char* name;
        bool explicitHalt;
    };
    for (const Case c : {Case{"halted", true}, Case{"turn dropped", false}}) {
        SCOPED_TRACE(c.name);
        SendQueue queue;
        auto turn = queue.add(event(1, 1, 10));
        ASSERT_TRUE(turn.has_value());
        EXPECT_FALSE(queue.add(event(2, 0, 20)).has_value());
        if (c.explicitHalt)
            queue.halt(std::move(*turn));
        else
            turn.reset();
        EXPECT_TRUE(queue.halted());
        // Nothing becomes current again, so no write is ever started.
        EXPECT_FALSE(queue.add(event(3, 0, 30)).has_value());
        EXPECT_EQ(queue.queuedMessages(), 3u);
        EXPECT_EQ(queue.queuedBytes(), 60u);
        queue.removeCommands({1, 2, 3});
        EXPECT_EQ(queue.queuedMessages(), 1u);
        EXPECT_EQ(queue.queuedBytes(), 10u);
    }
}

// The library's own answers pause the reader at their bound and let it go on at half of it, when
// the application removes them, or for good once sending halts; the application's messages never
// count towards the bound.
TEST(SendQueue, TheLibrarysOwnAnswersPauseTheReaderUntilTheyDrainToHalf) {
    using Sender = SendQueue::Sender;
    SendQueue queue;
    auto turn = queue.add(event(300, 1, 1000), Sender::application);
    for (std::uint32_t i = 0; i < 2 * answersPausingReading; ++i)
        queue.add(event(301, 1, 1000), Sender::application);
    EXPECT_FALSE(queue.pauseReading());
    for (std::uint32_t i = 0; i + 1 < answersPausingReading; ++i)
        queue.add(event(0, 1), Sender::library);
    EXPECT_FALSE(queue.pauseReading());
    queue.add(event(0, 1), Sender::library);
    EXPECT_TRUE(queue.pauseReading());
    EXPECT_TRUE(queue.readerIsPaused());

    // Written one by one, application messages first: the reader goes on once half are out.
    std::uint32_t answersWritten = 0;
    while (turn && !queue.resumeReading()) {
        if (turn->message().command() == 0)
            ++answersWritten;
        turn = queue.finishCurrent(std::move(*turn));
    }
    EXPECT_EQ(answersWritten, answersPausingReading / 2);
    EXPECT_FALSE(queue.readerIsPaused());
    EXPECT_FALSE(queue.resumeReading());  // once

    // Removed by the application, or left for good by a halted queue.
    for (const bool halt : {false, true}) {
        SCOPED_TRACE(halt ? "halted" : "removed");
        while (queue.queuedMessages() - 1 < answersPausingReading)
            queue.add(event(0, 1), Sender::library);
        ASSERT_TRUE(queue.pauseReading());
        if (halt) {
            turn.reset();
            EXPECT_TRUE(queue.resumeReading());
            // Nothing would write them: answers given after the halt are not kept.
            const std::uint32_t counted = queue.queuedMessages();
            queue.add(event(0, 1), Sender::library);
            EXPECT_EQ(queue.queuedMessages(), counted);
            EXPECT_FALSE(queue.pauseReading());
        } else {
            queue.removeCommands({0});
            EXPECT_TRUE(queue.resumeReading());
        }
    }
}

TEST(SendQueue, LargeAnswersPauseTheReaderByTheirBytes) {
    constexpr std::uint32_t dataSize = 4000;
    SendQueue queue;
    auto turn = queue.add(event(1, 1, dataSize), SendQueue::Sender::library);
    std::size_t bytes = headerSize + dataSize;
    while (bytes + headerSize + dataSize < answerBytesPausingReading) {
        queue.add(event(1, 1, dataSize), SendQueue::Sender::library);
        bytes += headerSize + dataSize;
        ASSERT_FALSE(queue.pauseReading());
    }
    queue.add(event(1, 1, dataSize), SendQueue::Sender::library);
    EXPECT_LT(queue.queuedMessages(), answersPausingReading);
    EXPECT_TRUE(queue.pauseReading());
}
