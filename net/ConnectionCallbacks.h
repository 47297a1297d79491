// The two application callbacks of a connection, and the record of the one running now, so that
// stopping and deleting can tell the application when its user data is no longer in use.
#pragma once

#include "Message.h"
#include "vorlix_nw.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlix::nw {

struct ConnectionTestAccess;

using MessageReceivedCallback = vorlix_nw_message_received_callback;
using ConnectionLostCallback = vorlix_nw_connection_lost_callback;

// Each callback is kept with its user data as one pair. The mutex is held only to store or copy a
// pair and to note which thread runs a callback, never while a callback runs.
class ConnectionCallbacks {
public:
    void setMessageReceived(MessageReceivedCallback callback, void* userData);
    void setConnectionLost(ConnectionLostCallback callback, void* userData);
    bool bothSet() const;

    // Hands the message to the application's callback, which owns it from the call on. Without a
    // callback, or once closed, the message is freed here. Exceptions from the callback are ignored.
    void messageReceived(std::unique_ptr<Message> message);
    // Calls the connection-lost callback, unless none is set or the callbacks are closed.
    void connectionLost();

    // No callback starts after this.
    void close() noexcept;
    // Returns once a callback that is running on another thread when called has returned. Returns
    // at once from inside the callback itself, and when the wait would close a ring of such waits
    // (two callbacks stopping or deleting each other's connections at the same moment).
    void waitForRunning();

private:
    friend struct ConnectionTestAccess;

    // Under mutex, copies the pair and, unless no callback is set or the callbacks are closed,
    // marks it running in the same step, so that close either comes first (and nothing runs) or
    // finds it running (and can wait for it). False when nothing is to run.
    template <typename Callback>
    bool begin(const Callback& setCallback, void* const& setUserData, Callback& callback, void*& userData);
    template <typename Callback, typename... Arguments>
    void run(Callback callback, Arguments... arguments);

    mutable std::mutex mutex;
    std::condition_variable returned;
    MessageReceivedCallback messageReceivedCallback = nullptr;
    void* messageReceivedUserData = nullptr;
    ConnectionLostCallback connectionLostCallback = nullptr;
    void* connectionLostUserData = nullptr;
    bool closed = false;
    // The thread of the callback running now (none between callbacks), and how many have begun.
    std::thread::id runningThread;
    std::uint64_t begun = 0;
    int waiters = 0;
};

}  // namespace vorlix::nw
