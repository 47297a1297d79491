#include "SendQueue.h"

#include <algorithm>

namespace vorlix::nw {

std::uint32_t SendQueue::add(std::shared_ptr<const Message> message) {
    const std::uint32_t size = message->dataSize();
    std::lock_guard lock(mutex);
    if (current == nullptr)
        current = std::move(message);
    else
        queues[queueIndex(message->priority())].push_back(std::move(message));
    // Counted only once the message is in place: a failed push_back changes nothing.
    ++messageCount;
    byteCount += size;
    return messageCount;
}

const Message* SendQueue::currentMessage() const {
    std::lock_guard lock(mutex);
    return current.get();
}

std::uint32_t SendQueue::finishCurrent() {
    std::lock_guard lock(mutex);
    --messageCount;
    byteCount -= current->dataSize();
    auto next = std::find_if(queues.begin(), queues.end(), [](const auto& queue) { return !queue.empty(); });
    if (next == queues.end()) {
        current = nullptr;
    } else {
        current = std::move(next->front());
        next->pop_front();
    }
    return messageCount;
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
