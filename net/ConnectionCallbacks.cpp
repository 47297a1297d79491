#include "ConnectionCallbacks.h"

#include "CallbackWaits.h"
#include "Handles.h"

namespace vorlix::nw {

void ConnectionCallbacks::setMessageReceived(MessageReceivedCallback callback, void* userData) {
    std::lock_guard lock(mutex);
    messageReceivedCallback = callback;
    messageReceivedUserData = userData;
}

void ConnectionCallbacks::setConnectionLost(ConnectionLostCallback callback, void* userData) {
    std::lock_guard lock(mutex);
    connectionLostCallback = callback;
    connectionLostUserData = userData;
}

bool ConnectionCallbacks::bothSet() const {
    std::lock_guard lock(mutex);
    return messageReceivedCallback != nullptr && connectionLostCallback != nullptr;
}

// The callers decide on the callback and mark it running in one step under mutex, so that close
// either comes first (and nothing runs) or finds it running (and can wait for it); it runs, and
// the mark is cleared, here.
template <typename Callback, typename... Arguments>
void ConnectionCallbacks::run(Callback callback, Arguments... arguments) {
    struct Returned {
        ConnectionCallbacks& callbacks;
        ~Returned() {
            {
                std::lock_guard lock(callbacks.mutex);
                CallbackWaits::released();
                callbacks.runningThread = std::thread::id();
                if (callbacks.waiters == 0)
                    return;
            }
            callbacks.returned.notify_all();
        }
    } returnedGuard{*this};
    try {
        callback(arguments...);
    } catch (...) {
        // What the callback throws stays with the application.
    }
}

void ConnectionCallbacks::messageReceived(std::unique_ptr<Message> message) {
    MessageReceivedCallback callback;
    void* userData;
    {
        std::lock_guard lock(mutex);
        callback = messageReceivedCallback;
        userData = messageReceivedUserData;
        // Without a callback (cleared after start), or once stopped, the message is freed here.
        if (callback == nullptr || closed)
            return;
        runningThread = std::this_thread::get_id();
        ++begun;
    }
    // The message is the callee's from the call on, also when it throws.
    run(callback, userData, toHandle(message.release()));
}

void ConnectionCallbacks::connectionLost() {
    ConnectionLostCallback callback;
    void* userData;
    {
        std::lock_guard lock(mutex);
        callback = connectionLostCallback;
        userData = connectionLostUserData;
        if (callback == nullptr || closed)
            return;
        runningThread = std::this_thread::get_id();
        ++begun;
    }
    run(callback, userData);
}

void ConnectionCallbacks::close() noexcept {
    std::lock_guard lock(mutex);
    closed = true;
}

void ConnectionCallbacks::waitForRunning() {
    std::unique_lock lock(mutex);
    // Only the callback running now: one that begins later is not waited for, so a steady flow
    // of messages cannot hold the caller.
    const std::uint64_t running = begun;
    ++waiters;
    waitForCallback(runningThread, lock, returned,
                    [&] { return runningThread == std::thread::id() || begun != running; });
    --waiters;
}

}  // namespace vorlix::nw
