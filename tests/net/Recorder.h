// Records what a connection's callbacks report, for the internal and the end-to-end suites alike.
#pragma once

#include "vorlix_nw.h"
#include "Waiting.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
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
    // What read gives for each message so far, taken under the lock: that the connection has
    // gone is no ordering with its last callback as far as the race detector can tell.
    template <typename Read>
    auto recorded(Read read) {
        std::lock_guard lock(mutex_);
        std::vector<std::decay_t<decltype(read(static_cast<Message*>(nullptr)))>> values;
        for (const auto& m : messages_)
            values.push_back(read(m.get()));
        return values;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Owned> messages_;
    int lost_ = 0;
};

}  // namespace nettest
