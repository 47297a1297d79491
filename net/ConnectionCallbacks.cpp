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

// Once begin has marked it running: runs the callback and clears the mark.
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

template <typename Callback>
bool ConnectionCallbacks::begin(const Callback& setCallback, void* const& setUserData, Callback& callback,
                                void*& userData) {
    std::lock_guard lock(mutex);
    callback = setCallback;
    userData = setUserData;
    if (callback == nullptr || closed)
        return false;
    runningThread = std::this_thread::get_id();
    ++begun;
    return true;
}

void ConnectionCallbacks::messageReceived(std::unique_ptr<Message> message) {
    MessageReceivedCallback callback;
    void* userData;
    // Without a callback (cleared after start), or once stopped, the message is freed here.
    if (!begin(messageReceivedCallback, messageReceivedUserData, callback, userData))
        return;
    // The message is the callee's from the call on, also when it throws.
    run(callback, userData, toHandle(message.release()));
}

void ConnectionCallbacks::connectionLost() {
    ConnectionLostCallback callback;
    void* userData;
    if (begin(connectionLostCallback, connectionLostUserData, callback, userData))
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
