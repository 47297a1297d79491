/*
 * Lets one writer at a time send a connection's messages in priority order. add makes a message
 * current when nothing is being written and hands back a WriteTurn for it, and finishCurrent
 * trades that turn for the next message's, taking queue 0 before 1 before 2. A turn dropped
 * without finishCurrent halts sending for good. All bookkeeping shares one mutex, while the
 * library's own answers are also counted in atomics so that pauseReading and resumeReading can
 * look without locking first.
 */
#include "SendQueue.h"

#include <algorithm>

namespace vorlix::nw {

std::optional<SendQueue::WriteTurn> SendQueue::add(std::shared_ptr<const Message> message, Sender sender) {
    // Both sizes are read before the message is moved into the queue.
    const std::uint32_t size = message->dataSize();
    const std::size_t wholeSize = message->size();
    std::optional<WriteTurn> turn;
    std::lock_guard lock(mutex);
    // Application messages are still queued and counted after a halt; only the library's answers
    // are refused.
    if (sender == Sender::library && isHalted)
        return turn;
    // A halted queue keeps current set, so nothing sent after the halt becomes current.
    if (current.message == nullptr) {
        current = {std::move(message), sender};
        // The turn refers to the message now owned by current, which stays put until finishCurrent
        // replaces it.
        turn.emplace(WriteTurn(this, current.message.get()));
    } else {
        queues[queueIndex(message->priority())].push_back({std::move(message), sender});
    }
    // Counted only once the message is in place: a failed push_back changes nothing.
    ++messageCount;
    byteCount += size;
    if (sender == Sender::library) {
        // Relaxed is enough: the mutex orders these updates, and the reader's lock-free look is
        // only a first check.
        answerCount.fetch_add(1, std::memory_order_relaxed);
        answerBytes.fetch_add(wholeSize, std::memory_order_relaxed);
    }
    return turn;
}

// Called with the mutex held; subtracts exactly what add counted for the entry.
void SendQueue::uncount(const Entry& entry) {
    --messageCount;
    byteCount -= entry.message->dataSize();
    if (entry.sender == Sender::library) {
        answerCount.fetch_sub(1, std::memory_order_relaxed);
        answerBytes.fetch_sub(entry.message->size(), std::memory_order_relaxed);
    }
}

std::optional<SendQueue::WriteTurn> SendQueue::finishCurrent(WriteTurn&& turn) {
    // Finished, not dropped: the turn ends here without halting anything.
    turn.queue_ = nullptr;
    // Clearing the turn keeps its destructor from halting the queue.
    turn.message_ = nullptr;
    std::lock_guard lock(mutex);
    uncount(current);
    // The first non-empty queue wins, so a waiting priority-0 message goes before any message in
    // queue 2.
    auto next = std::find_if(queues.begin(), queues.end(), [](const auto& queue) { return !queue.empty(); });
    if (next == queues.end()) {
        // Emptying current lets the next add become current and get a turn.
        current = {};
        return std::nullopt;
    }
    current = std::move(next->front());
    next->pop_front();
    return WriteTurn(this, current.message.get());
}

SendQueue::WriteTurn::~WriteTurn() {
    // Only an unfinished, non-moved-from turn reaches here with a queue set.
    if (queue_ != nullptr)
        queue_->markHalted();
}

void SendQueue::markHalted() noexcept {
    // A failing lock here ends the process, as everywhere the library cannot throw.
    std::lock_guard lock(mutex);
    isHalted = true;
}

bool SendQueue::halted() const {
    std::lock_guard lock(mutex);
    return isHalted;
}

void SendQueue::removeCommands(const std::vector<std::uint32_t>& commands) {
    // An empty list returns without taking the lock.
    if (commands.empty())
        return;
    std::lock_guard lock(mutex);
    for (auto& queue : queues) {
        // erase_if keeps the order of the remaining entries and uncounts each one removed.
        std::erase_if(queue, [&](const Entry& entry) {
            if (std::find(commands.begin(), commands.end(), entry.message->command()) == commands.end())
                return false;
            uncount(entry);
            return true;
        });
    }
}

std::uint32_t SendQueue::queuedMessages() const {
    std::lock_guard lock(mutex);
    return messageCount;
}

std::uint32_t SendQueue::queuedBytes() const {
    std::lock_guard lock(mutex);
    return byteCount;
}

bool SendQueue::pauseReading() {
    // A look without the lock: below both 1024 answers and 1 MiB, reading goes on.
    if (answerCount.load(std::memory_order_relaxed) < answersPausingReading &&
        answerBytes.load(std::memory_order_relaxed) < answerBytesPausingReading)
        return false;
    std::lock_guard lock(mutex);
    // Checked again under the lock; a halted queue never pauses the reader, since its answers
    // would never drain.
    if (isHalted || (answerCount < answersPausingReading && answerBytes < answerBytesPausingReading))
        return false;
    readerPaused.store(true, std::memory_order_relaxed);
    return true;
}

bool SendQueue::resumeReading() {
    if (!readerPaused.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(mutex);
    if (!readerPaused.load(std::memory_order_relaxed))
        return false;
    // Resumes only at or below half, 512 answers and 512 KiB, unless sending has halted; the gap
    // keeps reading from flipping on and off.
    if (!isHalted && (answerCount > answersPausingReading / 2 || answerBytes > answerBytesPausingReading / 2))
        return false;
    readerPaused.store(false, std::memory_order_relaxed);
    return true;
}

}  // namespace vorlix::nw
