// Records what a connection's callbacks report, for the internal and the end-to-end suites alike.
#pragma once

#include "Waiting.h"
#include "vorlix_nw.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nettest {

// Every message the message-received callback is handed, owned as Message (the library's class
// or the exported handle type) with Deleter, and the number of connection losses. Pass this as
// the user data of onMessage and onLost.
template <typename Message, typename Deleter = std::default_delete<Message>>
class Recorder {
public:
    using Owned = std::unique_ptr<Message, Deleter>;

    static void onMessage(void* self, vorlix_nw_message* message) {
        static_cast<Recorder*>(self)->add(Owned(reinterpret_cast<Message*>(message)));
    }
    static void onLost(void* self) {
        auto* recorder = static_cast<Recorder*>(self);
        std::lock_guard lock(recorder->mutex_);
        ++recorder->lost_;
        recorder->changed_.notify_all();
    }

    // For the library's own connections; the exported ones take onMessage and onLost.
    template <typename Connection>
    void attachTo(Connection& connection) {
        connection.setMessageReceivedCallback(&Recorder::onMessage, this);
        connection.setConnectionLostCallback(&Recorder::onLost, this);
    }

    void add(Owned message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        changed_.notify_all();
    }

    bool waitForMessages(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return messages_.size() >= count; });
    }
    bool waitForLoss() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return lost_ > 0; });
    }

    std::size_t messageCount() {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    int lostCount() {
        std::lock_guard lock(mutex_);
        return lost_;
    }
    // Only once the connection reports nothing more.
    std::vector<Owned>& messages() { return messages_; }
    // The commands of the library's messages so far, taken under the lock: that the connection
    // has gone is no ordering with its last callback as far as the race detector can tell.
    std::vector<std::uint32_t> commands() {
        std::lock_guard lock(mutex_);
        std::vector<std::uint32_t> commands;
        for (const auto& m : messages_)
            commands.push_back(m->command());
        return commands;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Owned> messages_;
    int lost_ = 0;
};

}  // namespace nettest
