// The receive side of a connection: a strictly sequential chain of reads (header, then data) and
// the dispatch of each complete message to its waiter, the internal handler or the application.
#include "Connection.h"
#include "Continuation.h"
#include "Status.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace vorlix::nw {

using boost::system::error_code;

namespace {

// The most one read takes. The kernel tells the sender of the room a read has made only when the
// read returns, so one read of many megabytes leaves the sender waiting for as long as it copies;
// a quarter of a megabyte per read keeps both sides moving (measured over loopback).
constexpr std::size_t maxReadPiece = 256 * 1024;

}  // namespace

// ---- The read chain ------------------------------------------------------------------------
//
// Bytes go straight into place: a header into headerBuffer, its data into the message's block.
// Only a read for a header takes up to readAhead's size more, so that a small message comes with
// one system call; those bytes are copied into place from there. A step takes what the socket
// has until a message is complete, then hands it on and comes back for the next one through the
// loop's queue, so other connections keep their turn.

void Connection::startReading() {
    // Posted, not run here: a message read now would reach its callback on the caller's thread.
    boost::asio::post(socket.get_executor(), [self = shared_from_this()] { self->readAvailable(); });
}

void Connection::readAvailable() {
    for (;;) {
        if (stopped)
            return;
        if (receivingMessage == nullptr && headerTaken == headerSize) {
            const HeaderOutcome outcome = takeHeader();
            if (outcome == HeaderOutcome::refused)
                return;
            if (outcome == HeaderOutcome::messageDone) {
                readNext();
                return;
            }
            continue;
        }
        if (!roomToRead())
            return;
        if (aheadBegin < aheadEnd) {
            if (took(moveAhead())) {
                readNext();
                return;
            }
            continue;
        }
        if (!socket.non_blocking()) {
            // The mode could not be set: a read here would block the thread.
            readWhenReady();
            return;
        }
        error_code error;
        const std::size_t got = socket.read_some(readBuffers(), error);
        if (error == boost::asio::error::interrupted)
            continue;
        if (error == boost::asio::error::would_block) {
            readWhenReady();
            return;
        }
        if (readFailed(error))
            return;
        if (took(got)) {
            readNext();
            return;
        }
    }
}

// The next part of the stream, in one or two buffers: what is left of the header; or the next
// piece of the data and, when that piece ends the data, the header buffer too, so that the next
// header usually comes with the same system call.
std::array<boost::asio::mutable_buffer, 2> Connection::readBuffers() {
    if (receivingMessage == nullptr)
        return {boost::asio::buffer(headerBuffer.data() + headerTaken, headerSize - headerTaken),
                boost::asio::buffer(readAhead)};
    Message& message = *receivingMessage;
    const std::size_t left = message.dataSize() - dataTaken;
    const std::size_t piece = std::min({message.dataRoom() - dataTaken, left, maxReadPiece});
    return {boost::asio::buffer(message.data() + dataTaken, piece),
            piece == left ? boost::asio::buffer(headerBuffer) : boost::asio::mutable_buffer()};
}

// Counts what a read brought; true when it completed a message, which has been handed on.
bool Connection::took(std::size_t got) {
    if (receivingMessage == nullptr) {
        const std::size_t headerLeft = headerSize - headerTaken;
        if (got <= headerLeft) {
            headerTaken += got;
            return false;
        }
        // Read only when nothing waits in readAhead, or moved from there no further than the header.
        headerTaken = headerSize;
        aheadBegin = 0;
        aheadEnd = got - headerLeft;
        return false;
    }
    const std::size_t left = receivingMessage->dataSize() - dataTaken;
    if (got < left) {
        dataTaken += got;
        return false;
    }
    // The rest went to the header buffer.
    headerTaken = got - left;
    dataTaken = 0;
    handleMessage(std::move(receivingMessage));
    return true;
}

// Copies what was read ahead to where the next read would put it, no further than its first
// buffer, and returns the count, which took() then counts as read.
std::size_t Connection::moveAhead() {
    const boost::asio::mutable_buffer to = readBuffers()[0];
    const std::size_t count = std::min(to.size(), aheadEnd - aheadBegin);
    std::memcpy(to.data(), readAhead.data() + aheadBegin, count);
    aheadBegin += count;
    return count;
}

// The header is complete: its message is made, and handed on at once when it has no data. The
// block holds room for part of the data only and grows as the data comes (roomToRead), so a
// header claiming a large size commits little until its bytes exist. Making it fails for a data
// size above maxDataSize, and when there is no memory for the block.
Connection::HeaderOutcome Connection::takeHeader() {
    MessageHeader header;
    std::memcpy(&header, headerBuffer.data(), headerSize);
    headerTaken = 0;
    try {
        receivingMessage = Message::forReceiving(header);
    } catch (...) {
        refuseStream();
        return HeaderOutcome::refused;
    }
    if (header.dataSize != 0)
        return HeaderOutcome::dataToCome;
    handleMessage(std::move(receivingMessage));
    return HeaderOutcome::messageDone;
}

bool Connection::roomToRead() {
    if (receivingMessage == nullptr || dataTaken < receivingMessage->dataRoom())
        return true;
    try {
        receivingMessage->growDataRoom();
        return true;
    } catch (const std::bad_alloc&) {
        // As when there is no memory for the block at the header.
        refuseStream();
        return false;
    }
}

// After a message was handed on. A header that came with it is taken on the next turn; otherwise
// the read goes to the event loop, which tries the socket at once and, when that brings something,
// queues its completion behind what the loop already has, on this thread.
void Connection::readNext() {
    if (stopped)
        return;
    // The peer does not read the answers that the library gives by itself: no more requests are
    // taken from it until they drain, and the write chain then reads on (readAgainIfPaused).
    if (sendQueue.pauseReading())
        return;
    if (headerTaken < headerSize && aheadBegin == aheadEnd) {
        readWhenReady();
        return;
    }
    try {
        boost::asio::defer(socket.get_executor(), [self = shared_from_this()] { self->readAvailable(); });
    } catch (...) {
        // No memory to go on: reading ends, like any other read error.
        readingEnded();
    }
}

void Connection::readWhenReady() {
    try {
        socket.async_read_some(readBuffers(),
                               continuation([self = shared_from_this()](const error_code& error, std::size_t got) {
                                   if (self->readFailed(error))
                                       return;
                                   if (self->took(got))
                                       self->readNext();
                                   else
                                       self->readAvailable();
                               }));
    } catch (...) {
        readingEnded();
        return;
    }
    // A stop that came between the check before this read and its start found nothing to cancel.
    if (stopped) {
        error_code ignored;
        socket.cancel(ignored);
    }
}

void Connection::readAgainIfPaused() {
    // After the last stop the socket is gone, and nothing is read any more.
    if (!sendQueue.resumeReading() || detached)
        return;
    try {
        startReading();
    } catch (...) {
        readingEnded();
    }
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

void Connection::readingEnded() {
    // Nothing can answer a waiting request any more.
    pendingRequests.endAll();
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
        send(std::move(answer), SendQueue::Sender::library);
}

std::unique_ptr<Message> Connection::handleRequest(const Message&) { throw std::runtime_error("Unknown command"); }

}  // namespace vorlix::nw
