// The receive side of a connection: a strictly sequential chain of reads (header, then data) and
// the dispatch of each complete message to its waiter, the internal handler or the application.
#include "Connection.h"
#include "Continuation.h"
#include "Status.h"
#include "TransferAllAtOnce.h"

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace vorlix::nw {

using boost::system::error_code;

// ---- The read chain ------------------------------------------------------------------------

void Connection::readHeader() {
    auto self = shared_from_this();
    boost::asio::async_read(socket, boost::asio::buffer(headerBuffer),
                            continuation([self = std::move(self)](const error_code& error, std::size_t bytes) {
                                self->handleReadHeader(error, bytes);
                            }));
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
        refuseStream();
        return;
    }
    if (header.dataSize != 0) {
        readNext(&Connection::readData);
        return;
    }
    handleMessage(std::move(receivingMessage));
    readNext(&Connection::readHeader);
}

// The one place where the block of a received message is made. It holds room for part of the
// data only and grows as the data comes (growDataRoom), so a header claiming a large size commits
// little until its bytes exist. Throws for a data size above maxDataSize, and when there is no
// memory for the block.
std::unique_ptr<Message> Connection::newReceivedMessage(const MessageHeader& header) {
    return Message::forReceiving(header);
}

void Connection::readData() { readDataFrom(0); }

// Reads the data after the first taken bytes into the message's room, growing the room each time
// it is full. The data usually comes with its header. What is already there is taken at once,
// which saves a turn through the event loop; only the rest, if any, is left to an asynchronous
// read, which ends when the data is complete or the room is full.
void Connection::readDataFrom(std::size_t taken) {
    Message& message = *receivingMessage;
    // Once the room is full; false when there is no memory for more, which ends reading as when
    // there is none for the block at the header.
    const auto roomFor = [&] {
        if (taken < message.dataRoom())
            return true;
        try {
            message.growDataRoom();
            return true;
        } catch (const std::bad_alloc&) {
            refuseStream();
            return false;
        }
    };
    if (socket.non_blocking()) {
        for (;;) {
            if (!roomFor())
                return;
            error_code error;
            const std::size_t room = message.dataRoom() - taken;
            const std::size_t got = socket.read_some(boost::asio::buffer(message.data() + taken, room), error);
            if (error == boost::asio::error::would_block || error == boost::asio::error::interrupted)
                break;  // nothing there yet: the asynchronous read waits for it
            taken += got;
            if (error || taken == message.dataSize()) {
                // Handled here as the asynchronous read's completion would handle it.
                handleReadData(error, taken);
                return;
            }
            if (got < room)
                break;  // all there is for now
        }
    }
    if (!roomFor())
        return;
    auto self = shared_from_this();
    boost::asio::async_read(socket, boost::asio::buffer(message.data() + taken, message.dataRoom() - taken),
                            TransferAllAtOnce(),
                            continuation([self = std::move(self), taken](const error_code& error, std::size_t bytes) {
                                self->handleReadData(error, taken + bytes);
                            }));
    cancelReadIfStopped();
}

// taken: the data bytes that have come so far.
void Connection::handleReadData(const error_code& error, std::size_t taken) {
    // A message whose data read failed stays in receivingMessage until the connection goes.
    if (readFailed(error))
        return;
    if (taken < receivingMessage->dataSize()) {
        // The room is full and more is to come.
        try {
            readDataFrom(taken);
        } catch (...) {
            // No memory to start the read: reading ends, like any other read error.
            readingEnded();
        }
        return;
    }
    handleMessage(std::move(receivingMessage));
    readNext(&Connection::readHeader);
}

bool Connection::readFailed(const error_code& error) {
    // After stop the chain ends silently whatever the read reported.
    if (stopped)
        return true;
    if (!error)
        return false;
    readingEnded();
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_aborted ||
        error == boost::asio::error::connection_reset)
        callbacks.connectionLost();
    return true;
}

void Connection::readNext(void (Connection::*read)()) {
    if (stopped)
        return;
    try {
        (this->*read)();
    } catch (...) {
        // No memory to start the read: reading ends, like any other read error.
        readingEnded();
    }
}

void Connection::readingEnded() {
    // Nothing can answer a waiting request any more.
    try {
        pendingRequests.endAll();
    } catch (...) {
    }
}

void Connection::refuseStream() {
    // A header above maxDataSize (or no memory for the block): the rest of the stream can no
    // longer be framed, so reading ends here, and the socket is shut down so that the peer learns
    // of it too. The application hears of it as a lost connection, since from now on nothing,
    // responses included, can arrive on it.
    shutDown();
    readingEnded();
    callbacks.connectionLost();
}

void Connection::cancelReadIfStopped() {
    // A stop that came between the check before this read and its start found nothing to cancel.
    if (stopped) {
        error_code ignored;
        socket.cancel(ignored);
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
            callbacks.messageReceived(std::move(message));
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

}  // namespace vorlix::nw
