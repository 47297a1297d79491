#include "Connection.h"

#include "ClosingSocket.h"
#include "Status.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;

Connection::Connection(tcp::socket connectedSocket)
    : socketSlot(std::in_place, std::move(connectedSocket)),
      socket(*socketSlot),
      closingTimer(std::in_place, socket.get_executor()) {
    // No linger option: the close must not drop what was written (see closeGracefully).
    socket.set_option(tcp::no_delay(true));
    // The mode that the first asynchronous operation would set. Setting it now, before the
    // connection is shared, means reads and writes started on different threads only ever read
    // the socket's state. If it fails here, the first operation tries again itself.
    error_code ignored;
    socket.native_non_blocking(true, ignored);
    // Lets the sending thread and the read chain move what the socket takes without waiting.
    socket.non_blocking(true, ignored);
    // So that the last stop closes the socket while its loop still exists. Every socket of the
    // library is bound to the one IoService; the library's global may already be cleared while
    // the last stop takes that loop down.
    auto& context = boost::asio::query(socket.get_executor(), boost::asio::execution::context);
    static_cast<IoService&>(context).attach(*this);
}

Connection::~Connection() {
    IoService::detach(*this);
    if (detached || !socket.is_open())
        return;
    closeGracefully(std::move(socket));
}

void Connection::detachFromLoop() noexcept {
    // No handler runs now, and none will: the connection is stopped for good and its waiters
    // released. Closing takes the socket out of the loop, whose destruction follows. A call on
    // another thread that is using the socket finishes first.
    std::lock_guard loopLock(loopMutex);
    stopped = true;
    ++stops;
    detached = true;
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    socketSlot.reset();
    closingTimer.reset();
    callbacks.close();
    pendingRequests.endAll();
}

void Connection::shutDown() {
    if (detached)
        return;
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}


// ---- Callbacks -----------------------------------------------------------------------------

void Connection::setMessageReceivedCallback(MessageReceivedCallback callback, void* userData) {
    callbacks.setMessageReceived(callback, userData);
}

void Connection::setConnectionLostCallback(ConnectionLostCallback callback, void* userData) {
    callbacks.setConnectionLost(callback, userData);
}

// ---- Start and stop ------------------------------------------------------------------------

std::int32_t Connection::start() {
    auto self = shared_from_this();
    if (!callbacks.bothSet())
        return statusCallbacksNotSet;
    std::lock_guard loopLock(loopMutex);
    if (detached || started.exchange(true))
        return statusOk;
    try {
        startReading();
    } catch (...) {
        started = false;
        throw;
    }
    return statusOk;
}

std::int32_t Connection::stop() {
    auto self = shared_from_this();
    // Set before cancelling, so that a read chain between two reads sees it before its next read,
    // and a write on another thread sees it between two of its partial writes.
    stopped = true;
    ++stops;
    callbacks.close();
    {
        std::lock_guard loopLock(loopMutex);
        if (!detached)
            socket.cancel();
    }
    pendingRequests.endAll();
    callbacks.waitForRunning();
    return statusOk;
}

void Connection::handleDeleted() {
    auto self = shared_from_this();
    pendingRequests.endAll();
    boundWriting();
    callbacks.waitForRunning();
}

void Connection::boundWriting() noexcept {
    // What was handed over is still written, but a peer that does not read must not keep the
    // connection for ever: once closingTime is up, sending is shut down, which fails a write
    // that is still waiting and so lets the connection go.
    try {
        std::lock_guard loopLock(loopMutex);
        if (detached)
            return;
        closingTimer->expires_after(closingTime);
        closingTimer->async_wait([connection = weak_from_this()](const error_code& error) {
            const auto self = connection.lock();
            if (error || self == nullptr || self->sendQueue.queuedMessages() == 0)
                return;
            error_code ignored;
            self->socket.shutdown(tcp::socket::shutdown_send, ignored);
        });
    } catch (...) {
        // No memory for the wait: the writing is not bounded, the delete goes on all the same.
    }
}

// ---- Request and response ------------------------------------------------------------------

std::unique_ptr<Message> Connection::sendMessageAndWaitForResponse(std::unique_ptr<Message> request,
                                                                   double timeoutSeconds) {
    auto self = shared_from_this();
    // Taken before sending, which may take a while on a busy socket.
    const auto deadline = responseDeadline(timeoutSeconds, WaitClock::now());
    auto info = std::make_shared<WaitInfo>(request->requestId());
    // Registered before the request is handed over, so that no answer can come before the record.
    pendingRequests.add(info);
    struct Withdraw {
        PendingRequests& requests;
        const std::shared_ptr<WaitInfo>& info;
        ~Withdraw() { requests.remove(info); }
    } withdraw{pendingRequests, info};

    sendMessage(std::move(request));
    return waitForResponse(*info, deadline);
}

}  // namespace vorlix::nw
