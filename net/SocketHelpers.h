// What the server and the discovery responder share about their sockets: closing one that the
// event loop may be polling at this very moment, and going on after a failed operation.
#pragma once

#include <boost/system/error_code.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>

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

}  // namespace vorlix::nw
