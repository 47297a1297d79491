// The receive side of a connection: a strictly sequential chain of reads (header, then data) and
// the dispatch of each complete message to its waiter, the internal handler or the application.
#include "Connection.h"
#include "Status.h"
#include "TransferAllAtOnce.h"

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace vorlix::nw {

using boost::system::error_code;

// ---- The read chain ------------------------------------------------------------------------

void Connection::readHeader() {
    auto self = shared_from_this();
    boost::asio::async_read(socket, boost::asio::buffer(headerBuffer),
                            [self = std::move(self)](const error_code& error, std::size_t bytes) {
                                self->handleReadHeader(error, bytes);
                            });
    cancelReadIfStopped();
}

void Connection::handleReadHeader(const error_code& error, std::size_t) {
    if (readFailed(error))
        return;
    MessageHeader header;
    std::memcpy(&header, headerBuffer.data(), headerSize);
    bool refused = false;
    try {
        receivingMessage = newReceivedMessage(header);
    } catch (...) {
        refused = true;
    }
    if (refused) {
        // Above maxDataSize (or no memory for the block): the rest of the stream can no longer
        // be framed, so reading ends here. The application hears of it as a lost connection,
        // since from now on nothing, responses included, can arrive on it.
        connectionLost();
        return;
    }
    if (header.dataSize != 0) {
        readNext(&Connection::readData);
        return;
    }
    handleMessage(std::move(receivingMessage));
    readNext(&Connection::readHeader);
}

// The one place where the block of a received message is made, sized from its header. Throws for
// a data size above maxDataSize, and when there is no memory for the block.
std::unique_ptr<Message> Connection::newReceivedMessage(const MessageHeader& header) {
    return std::make_unique<Message>(header);
}

void Connection::readData() {
    // The data usually comes with its header. What is already there is taken at once, which saves
    // a turn through the event loop; only the rest, if any, is left to an asynchronous read.
    std::size_t taken = 0;
    if (socket.non_blocking()) {
        error_code error;
        taken = socket.read_some(boost::asio::buffer(receivingMessage->data(), receivingMessage->dataSize()), error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::interrupted) {
            taken = 0;  // nothing there yet: the asynchronous read waits for it
        } else if (error || taken == receivingMessage->dataSize()) {
            // Handled here as the asynchronous read's completion would handle it.
            handleReadData(error, taken);
            return;
        }
    }
    auto self = shared_from_this();
    boost::asio::async_read(socket,
                            boost::asio::buffer(receivingMessage->data() + taken, receivingMessage->dataSize() - taken),
                            TransferAllAtOnce(),
                            [self = std::move(self)](const error_code& error, std::size_t bytes) {
                                self->handleReadData(error, bytes);
                            });
    cancelReadIfStopped();
}

void Connection::handleReadData(const error_code& error, std::size_t) {
    // A message whose data read failed stays in receivingMessage until the connection goes.
    if (readFailed(error))
        return;
    handleMessage(std::move(receivingMessage));
    readNext(&Connection::readHeader);
}

bool Connection::readFailed(const error_code& error) {
    // After stop the chain ends silently whatever the read reported.
    if (stopped)
        return true;
    if (!error)
        return false;
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_aborted ||
        error == boost::asio::error::connection_reset)
        connectionLost();
    return true;
}

void Connection::readNext(void (Connection::*read)()) {
    if (stopped)
        return;
    try {
        (this->*read)();
    } catch (...) {
        // No memory to start the read: reading ends, like any other read error.
    }
}

void Connection::cancelReadIfStopped() {
    // A stop that came between the check before this read and its start found nothing to cancel.
    if (stopped) {
        error_code ignored;
        socket.cancel(ignored);
    }
}

void Connection::connectionLost() {
    ConnectionLostCallback callback;
    void* userData;
    {
        std::lock_guard lock(callbackMutex);
        callback = connectionLostCallback;
        userData = connectionLostUserData;
    }
    if (callback == nullptr)
        return;
    try {
        callback(userData);
    } catch (...) {
    }
}

// ---- Dispatch ------------------------------------------------------------------------------

void Connection::handleMessage(std::unique_ptr<Message> message) {
    try {
        if (pendingRequests.complete(message))
            return;
        if (message->command() <= lastInternalCommand)
            answerInternal(std::move(message));
        else
            deliver(std::move(message));
    } catch (...) {
        // A failing lock, or no memory for an answer: the message is dropped, reading goes on.
    }
}

void Connection::answerInternal(std::unique_ptr<Message> message) {
    const bool isRequest = message->type() == static_cast<int>(MessageType::Request);
    std::unique_ptr<Message> answer;
    try {
        answer = handleRequest(*message);
        if (answer == nullptr && isRequest)
            throw std::runtime_error("No response for request");
    } catch (...) {
        // A refused request is answered with the failure text (no NUL); anything else is dropped.
        if (!isRequest)
            return;
        std::string text;
        try {
            throw;
        } catch (const std::exception& failure) {
            text = failure.what();
        } catch (...) {
        }
        answer = newErrorResponse(message->requestId(), message->command(), requestFailedErrorCode,
                                  static_cast<std::uint32_t>(text.size()), text.data());
    }
    if (answer != nullptr)
        sendMessage(std::move(answer));
}

std::unique_ptr<Message> Connection::handleRequest(const Message&) { throw std::runtime_error("Unknown command"); }

void Connection::deliver(std::unique_ptr<Message> message) {
    MessageReceivedCallback callback;
    void* userData;
    {
        std::lock_guard lock(callbackMutex);
        callback = messageReceivedCallback;
        userData = messageReceivedUserData;
    }
    // Without a callback (cleared after start) the message is freed here.
    if (callback == nullptr)
        return;
    try {
        callback(userData, reinterpret_cast<vorlix_nw_message*>(message.release()));
    } catch (...) {
        // The message is the callee's from the call on, also when it throws.
    }
}

}  // namespace vorlix::nw
