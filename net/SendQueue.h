// The send side's bookkeeping: the message being written and three FIFO queues by priority.
#pragma once

#include "Message.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorlix::nw {

// The library's own answers (to pings, name requests and refused requests) that one connection
// lets wait for the peer before it stops reading from that peer; it reads again once they are
// down to half. A peer that sends requests and never reads its answers holds no more than this.
inline constexpr std::uint32_t answersPausingReading = 1024;
inline constexpr std::size_t answerBytesPausingReading = 1024 * 1024;  // headers included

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

    // Who handed a message over: the application, or the library answering the peer by itself.
    enum class Sender { application, library };

    // Makes the message current when nothing is being written, else appends it to the queue of
    // its priority, and counts it. Returns the turn to write it when it became current. Nothing is
    // counted when appending fails for lack of memory (the message is freed then). The library's
    // own answers are dropped once sending has halted: nothing would ever write them.
    std::optional<WriteTurn> add(std::shared_ptr<const Message> message, Sender sender = Sender::application);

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

    // The reader's side of the back-pressure on the library's own answers: true when as many of
    // them wait as answersPausingReading or answerBytesPausingReading allow, and sending goes on;
    // the reader then stops, and counts as paused until resumeReading says otherwise.
    bool pauseReading();
    // The writer's side: true, once, for a paused reader when its answers have drained to half or
    // sending has halted (so that the reader sees the end of the stream); it is to read again.
    bool resumeReading();
    bool readerIsPaused() const { return readerPaused.load(); }

private:
    struct Entry {
        std::shared_ptr<const Message> message;
        Sender sender;
    };

    void markHalted() noexcept;
    void uncount(const Entry& entry);

    mutable std::mutex mutex;
    std::array<std::deque<Entry>, queueCount> queues;
    Entry current;
    // Messages handed over and not yet completely written, current included.
    std::uint32_t messageCount = 0;
    // Sum of their data sizes modulo 2^32; headers are not counted.
    std::uint32_t byteCount = 0;
    // The library's own answers among them, and their sizes with headers. Changed under the
    // mutex; the reader looks without it first, and sees at least the answers it queued itself.
    std::atomic<std::uint32_t> answerCount{0};
    std::atomic<std::size_t> answerBytes{0};
    bool isHalted = false;
    // Set under the mutex; read without it first, so that a write need not lock once more.
    std::atomic<bool> readerPaused{false};
};

}  // namespace vorlix::nw
