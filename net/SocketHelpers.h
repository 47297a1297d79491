// What the server and the discovery responder share about their sockets: closing one that the
// event loop may be polling at this very moment, and going on after a failed operation.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

namespace vorlix::nw {

// Releases the descriptor from the event loop, which ends the socket's pending operations with
// operation_aborted, then closes it. A plain close() leaves the descriptor in the loop's epoll
// set, and a loop thread polling it at that moment holds the last reference, so the port stays
// taken for a moment after the close has returned and a new socket on it fails to bind. The
// release takes it out of the set (and waits for an operation being performed on it) first.
// A failing close is ignored.
template <typename Socket>
void releaseAndClose(Socket& socket) noexcept {
    boost::system::error_code ignored;
    const auto fd = socket.release(ignored);
    if (fd != -1)
        ::close(fd);
}

// After an accept or receive failed because the system ran out of descriptors or memory, the next
// one is tried this much later: trying at once would only fail again, as fast as it can.
inline constexpr std::chrono::milliseconds shortageRetryDelay{100};

inline bool isResourceShortage(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category())
        return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

// The socket that a server or a responder listens on, with the timer that delays its next try
// after a shortage and the mark of its deletion. The owner holds its own mutex around every call
// and every use, and arms nothing once closed is set.
template <typename Socket>
struct ListeningSocket {
    explicit ListeningSocket(boost::asio::io_context& loop)
        : socket(std::in_place, loop), retryTimer(std::in_place, loop) {}

    // The deletion: the pending operation ends with operation_aborted, a pending retry is
    // cancelled, and the port is free at once.
    void close() noexcept {
        closed = true;
        if (socket)
            releaseAndClose(*socket);
        if (retryTimer) {
            try {
                retryTimer->cancel();
            } catch (...) {
                // A retry that still comes finds closed set.
            }
        }
    }

    // The loop goes before the owner: socket and timer go while it still exists.
    void detach() noexcept {
        closed = true;
        socket.reset();
        retryTimer.reset();
    }

    // Calls handler once shortageRetryDelay has passed, or at once with operation_aborted after
    // close. Throws only for want of memory.
    template <typename Handler>
    void retryLater(Handler&& handler) {
        retryTimer->expires_after(shortageRetryDelay);
        retryTimer->async_wait(std::forward<Handler>(handler));
    }

    // Reset, like retryTimer, when the loop goes before the owner, and never used after that.
    std::optional<Socket> socket;
    std::optional<boost::asio::steady_timer> retryTimer;
    bool closed = false;
};

}  // namespace vorlix::nw
