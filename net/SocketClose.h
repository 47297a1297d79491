// Closing a socket that the event loop may be polling at this very moment.
#pragma once

#include <boost/system/error_code.hpp>

#include <unistd.h>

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

}  // namespace vorlix::nw
