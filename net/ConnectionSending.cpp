// The send side of a connection: one message written at a time, straight from its own block.
#include "Connection.h"
#include "Continuation.h"
#include "WritePieces.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

namespace vorlix::nw {

using boost::system::error_code;

void Connection::sendMessage(std::unique_ptr<const Message> message) {
    send(std::move(message), SendQueue::Sender::application);
}

void Connection::send(std::unique_ptr<const Message> message, SendQueue::Sender sender) {
    auto self = shared_from_this();
    // Made before any lock is taken; if it fails, the message is freed with the argument.
    std::shared_ptr<const Message> shared(std::move(message));
    if (auto turn = sendQueue.add(std::move(shared), sender)) {
        std::lock_guard loopLock(loopMutex);
        writeFirst(std::move(*turn));
    }
}

void Connection::removeCommands(const std::vector<std::uint32_t>& commands) {
    sendQueue.removeCommands(commands);
    // Some of the library's own answers may have gone with them. Called from outside the loop,
    // so the resumed read must not race the last stop closing the socket.
    std::lock_guard loopLock(loopMutex);
    readAgainIfPaused();
}

void Connection::writeFirst(SendQueue::WriteTurn turn) {
    // The sender's own message: what the socket takes at once is written here, on the calling
    // thread, which spares the event loop a completion per message. Whatever is left of it, and
    // every message queued meanwhile, goes to the asynchronous chain, so a send never does more
    // than its own message's share of the work.
    if (detached) {
        // After the last stop nothing is written any more.
        haltSending(std::move(turn));
        return;
    }
    const std::uint32_t stopsBefore = stops;
    const Message& message = turn.message();
    const std::uint8_t* bytes = message.header();
    const std::size_t size = message.size();
    std::size_t written = 0;
    error_code error = boost::asio::error::would_block;
    if (socket.non_blocking()) {
        error = {};
        while (written < size && (!error || error == boost::asio::error::interrupted)) {
            if (stops != stopsBefore) {
                haltSending(std::move(turn));
                return;
            }
            written +=
                socket.write_some(boost::asio::buffer(bytes + written, std::min(size - written, maxWritePiece)), error);
        }
    }
    if (written == size) {
        // Messages queued meanwhile are other senders': the event loop writes them.
        auto next = sendQueue.finishCurrent(std::move(turn));
        readAgainIfPaused();
        if (next)
            writeOnLoop(std::move(*next));
    } else if (error == boost::asio::error::would_block || error == boost::asio::error::interrupted) {
        writeCurrent(std::move(turn), written, stopsBefore);
    } else {
        haltSending(std::move(turn));
    }
}

void Connection::writeOnLoop(SendQueue::WriteTurn turn) {
    try {
        boost::asio::post(socket.get_executor(), [self = shared_from_this(), turn = std::move(turn)]() mutable {
            self->writeCurrent(std::move(turn), 0, self->stops);
        });
    } catch (...) {
        haltSending(std::nullopt);
    }
}

void Connection::writeCurrent(SendQueue::WriteTurn turn, std::size_t alreadyWritten, std::uint32_t stopsBefore) {
    const Message& message = turn.message();
    const auto rest = boost::asio::buffer(message.header() + alreadyWritten, message.size() - alreadyWritten);
    try {
        auto self = shared_from_this();
        boost::asio::async_write(socket, rest, TransferInPieces(),
                                 continuation([self = std::move(self), turn = std::move(turn)](const error_code& error,
                                                                                               std::size_t) mutable {
                                     self->handleWrite(error, std::move(turn));
                                 }));
    } catch (...) {
        // A write that cannot be started drops its turn with the handler: the send side halts.
        haltSending(std::nullopt);
        return;
    }
    // A stop since this write began either cut it between two partial writes or came before the
    // write was registered and found nothing to cancel.
    if (stops != stopsBefore) {
        error_code ignored;
        socket.cancel(ignored);
    }
}

void Connection::handleWrite(const error_code& error, SendQueue::WriteTurn turn) {
    if (error)
        haltSending(std::move(turn));
    else
        writeNext(std::move(turn));
}

void Connection::writeNext(SendQueue::WriteTurn turn) {
    // The write itself tries the socket at once and leaves only its completion to the loop.
    auto next = sendQueue.finishCurrent(std::move(turn));
    readAgainIfPaused();
    if (next)
        writeCurrent(std::move(*next), 0, stops);
}

void Connection::haltSending(std::optional<SendQueue::WriteTurn> turn) {
    // A failed or cancelled write halts the send side for good: current stays counted and
    // nothing more is written. Part of a message may be out already, so the stream is ended for
    // the peer rather than left open with a torn message; the read side then reports the loss.
    if (turn)
        sendQueue.halt(std::move(*turn));
    shutDown();
    // A reader paused for answers that will never be written now reads to the end of the stream.
    readAgainIfPaused();
    pendingRequests.endAll();
}

}  // namespace vorlix::nw
