#include "Connection.h"

#include "Status.h"

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;

Connection::Connection(tcp::socket connectedSocket) : socket(std::move(connectedSocket)) {
    socket.set_option(boost::asio::socket_base::linger(true, 0));
    socket.set_option(tcp::no_delay(true));
    // The mode that the first asynchronous operation would set. Setting it now, before the
    // connection is shared, means reads and writes started on different threads only ever read
    // the socket's state. If it fails here, the first operation tries again itself.
    error_code ignored;
    socket.native_non_blocking(true, ignored);
    // Lets the sending thread and readData move what the socket takes without waiting.
    socket.non_blocking(true, ignored);
}

Connection::~Connection() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// ---- Callbacks -----------------------------------------------------------------------------

void Connection::setMessageReceivedCallback(MessageReceivedCallback callback, void* userData) {
    std::lock_guard lock(callbackMutex);
    messageReceivedCallback = callback;
    messageReceivedUserData = userData;
}

void Connection::setConnectionLostCallback(ConnectionLostCallback callback, void* userData) {
    std::lock_guard lock(callbackMutex);
    connectionLostCallback = callback;
    connectionLostUserData = userData;
}

// ---- Start and stop ------------------------------------------------------------------------

std::int32_t Connection::start() {
    {
        std::lock_guard lock(callbackMutex);
        if (messageReceivedCallback == nullptr || connectionLostCallback == nullptr)
            return statusCallbacksNotSet;
    }
    if (started.exchange(true))
        return statusOk;
    try {
        readHeader();
    } catch (...) {
        started = false;
        throw;
    }
    return statusOk;
}

std::int32_t Connection::stop() {
    // Set before cancelling, so that a read chain between two reads sees it before its next read.
    stopped = true;
    socket.cancel();
    return statusOk;
}

// ---- Request and response ------------------------------------------------------------------

std::unique_ptr<Message> Connection::sendMessageAndWaitForResponse(std::unique_ptr<Message> request,
                                                                   double timeoutSeconds) {
    auto info = std::make_shared<WaitInfo>(request->requestId());
    // Registered before the request is handed over, so that no answer can come before the record.
    pendingRequests.add(info);
    struct Withdraw {
        PendingRequests& requests;
        const std::shared_ptr<WaitInfo>& info;
        ~Withdraw() {
            try {
                requests.remove(info);
            } catch (...) {
            }
        }
    } withdraw{pendingRequests, info};

    sendMessage(std::move(request));
    return waitForResponse(*info, responseDeadline(timeoutSeconds, std::chrono::system_clock::now()));
}

}  // namespace vorlix::nw
