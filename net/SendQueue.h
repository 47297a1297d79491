// The send side's bookkeeping: the message being written and three FIFO queues by priority.
#pragma once

#include "Message.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorlix::nw {

// Every field is guarded by the queue's own mutex, which is held only for bookkeeping. The
// connection holds the only reference to each message in it, so no message data is ever copied on
// the send side.
//
// The right to write is a WriteTurn: the queue hands one out when a message becomes current and
// takes it back when that message has been written, so there is one writer at a time and the
// message being written stays put until its writer is done with it.
class SendQueue {
public:
    static constexpr int queueCount = VORLIX_NW_PRIORITY_LOW + 1;

    // The queue a message waits in. The lowest priority waits in the low one's queue behind the
    // messages already there: lower numbers are sent earlier, so it must not overtake any other.
    static int queueIndex(int priority) { return std::min(priority, VORLIX_NW_PRIORITY_LOW); }

    // The right, and the duty, to write the current message. Only the queue makes one, and only
    // finishCurrent replaces the message it refers to, so the message stays valid while the turn
    // is held. A turn dropped without being finished (its write failed or was cut) halts the send
    // side for good.
    class WriteTurn {
    public:
        WriteTurn(WriteTurn&& other) noexcept
            : queue_(std::exchange(other.queue_, nullptr)), message_(std::exchange(other.message_, nullptr)) {}
        WriteTurn& operator=(WriteTurn&& other) noexcept {
            WriteTurn old(std::move(*this));
            queue_ = std::exchange(other.queue_, nullptr);
            message_ = std::exchange(other.message_, nullptr);
            return *this;
        }
        WriteTurn(const WriteTurn&) = delete;
        ~WriteTurn();

        const Message& message() const { return *message_; }

    private:
        friend class SendQueue;
        WriteTurn(SendQueue* queue, const Message* message) : queue_(queue), message_(message) {}

        SendQueue* queue_;
        const Message* message_;
    };

    SendQueue() = default;
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Makes the message current when nothing is being written, else appends it to the queue of
    // its priority, and counts it. Returns the turn to write it when it became current. Nothing is
    // counted when appending fails for lack of memory (the message is freed then).
    std::optional<WriteTurn> add(std::shared_ptr<const Message> message);

    // After the turn's message was written whole: uncounts and frees it and takes the front of
    // the first non-empty queue (0, 1, 2) as the new current, whose turn it returns.
    std::optional<WriteTurn> finishCurrent(WriteTurn&& turn);

    // The turn's write failed or was cut: nothing is written any more, and current and every later
    // message stay counted. The same as dropping the turn.
    void halt(WriteTurn&& turn) { WriteTurn dropped(std::move(turn)); }
    bool halted() const;

    // Removes the waiting messages whose command is listed, from all three queues, keeping the
    // order of the rest; current is never touched, whether it is being written or its write failed.
    void removeCommands(const std::vector<std::uint32_t>& commands);

    // Each locks on its own, so the two may come from different moments.
    std::uint32_t queuedMessages() const;
    std::uint32_t queuedBytes() const;

private:
    void markHalted() noexcept;

    mutable std::mutex mutex;
    std::array<std::deque<std::shared_ptr<const Message>>, queueCount> queues;
    std::shared_ptr<const Message> current;
    // Messages handed over and not yet completely written, current included.
    std::uint32_t messageCount = 0;
    // Sum of their data sizes modulo 2^32; headers are not counted.
    std::uint32_t byteCount = 0;
    bool isHalted = false;
};

}  // namespace vorlix::nw
