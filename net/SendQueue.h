// The send side's bookkeeping: the message being written and three FIFO queues by priority.
#pragma once

#include "Message.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlix::nw {

// Every field is guarded by mutex. The connection holds the only reference to each message in
// it, so no message data is ever copied on the send side.
struct SendQueue {
    static constexpr int queueCount = 3;

    // The queue a message waits in. Priority 3 waits in queue 2 behind the priority-2 messages
    // already there: lower numbers are sent earlier, so 3 must not overtake any of 0 to 2.
    static int queueIndex(int priority) { return priority < queueCount ? priority : queueCount - 1; }

    // Makes the message current when nothing is being written, else appends it to the queue of
    // its priority, and counts it. Returns the new message count: 1 means the caller starts the
    // write. Nothing is counted when appending fails for lack of memory.
    std::uint32_t add(std::shared_ptr<const Message> message);

    // The message being written, or null. Only finishCurrent replaces a set current.
    const Message* currentMessage() const;

    // After current was written whole: uncounts and frees it and takes the front of the first
    // non-empty queue (0, 1, 2) as the new current. Returns the count left; not 0 means the
    // caller writes the new current.
    std::uint32_t finishCurrent();

    // Removes the waiting messages whose command is listed, from all three queues, keeping the
    // order of the rest; current is never touched, whether it is being written or its write failed.
    void removeCommands(const std::vector<std::uint32_t>& commands);

    // Each locks on its own, so the two may come from different moments.
    std::uint32_t queuedMessages() const;
    std::uint32_t queuedBytes() const;

    std::array<std::deque<std::shared_ptr<const Message>>, queueCount> queues;
    std::shared_ptr<const Message> current;
    mutable std::mutex mutex;
    // Messages handed over and not yet completely written, current included.
    std::uint32_t messageCount = 0;
    // Sum of their data sizes modulo 2^32; headers are not counted.
    std::uint32_t byteCount = 0;
};

}  // namespace vorlix::nw
