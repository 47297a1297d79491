#include "SendQueue.h"

#include <algorithm>

namespace vorlix::nw {

std::optional<SendQueue::WriteTurn> SendQueue::add(std::shared_ptr<const Message> message) {
    const std::uint32_t size = message->dataSize();
    std::optional<WriteTurn> turn;
    std::lock_guard lock(mutex);
    // A halted queue keeps current set, so nothing sent after the halt becomes current.
    if (current == nullptr) {
        current = std::move(message);
        turn.emplace(WriteTurn(this, current.get()));
    } else {
        queues[queueIndex(message->priority())].push_back(std::move(message));
    }
    // Counted only once the message is in place: a failed push_back changes nothing.
    ++messageCount;
    byteCount += size;
    return turn;
}

std::optional<SendQueue::WriteTurn> SendQueue::finishCurrent(WriteTurn&& turn) {
    // Finished, not dropped: the turn ends here without halting anything.
    turn.queue_ = nullptr;
    turn.message_ = nullptr;
    std::lock_guard lock(mutex);
    --messageCount;
    byteCount -= current->dataSize();
    auto next = std::find_if(queues.begin(), queues.end(), [](const auto& queue) { return !queue.empty(); });
    if (next == queues.end()) {
        current = nullptr;
        return std::nullopt;
    }
    current = std::move(next->front());
    next->pop_front();
    return WriteTurn(this, current.get());
}

SendQueue::WriteTurn::~WriteTurn() {
    if (queue_ != nullptr)
        queue_->markHalted();
}

void SendQueue::markHalted() noexcept {
    try {
        std::lock_guard lock(mutex);
        isHalted = true;
    } catch (...) {
        // Without the mark the queue is halted all the same: nobody holds the turn any more.
    }
}

bool SendQueue::halted() const {
    std::lock_guard lock(mutex);
    return isHalted;
}

void SendQueue::removeCommands(const std::vector<std::uint32_t>& commands) {
    if (commands.empty())
        return;
    std::lock_guard lock(mutex);
    for (auto& queue : queues) {
        std::erase_if(queue, [&](const std::shared_ptr<const Message>& message) {
            if (std::find(commands.begin(), commands.end(), message->command()) == commands.end())
                return false;
            --messageCount;
            byteCount -= message->dataSize();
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

}  // namespace vorlix::nw
