// The send side of a connection: one message written at a time, straight from its own block.
#include "Connection.h"
#include "TransferAllAtOnce.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

namespace vorlix::nw {

using boost::system::error_code;

void Connection::sendMessage(std::unique_ptr<const Message> message) {
    // Made before any lock is taken; if it fails, the message is freed with the argument.
    std::shared_ptr<const Message> shared(std::move(message));
    if (auto turn = sendQueue.add(std::move(shared)))
        writeFirst(std::move(*turn));
}

void Connection::writeFirst(SendQueue::WriteTurn turn) {
    // What the socket takes at once is written here, on the calling thread, which spares the
    // event loop a completion per message; only a message the socket cannot take whole is
    // finished by an asynchronous write.
    std::optional<SendQueue::WriteTurn> next(std::move(turn));
    while (next) {
        const Message& message = next->message();
        const std::uint8_t* bytes = message.header();
        const std::size_t size = message.size();
        std::size_t written = 0;
        error_code error = boost::asio::error::would_block;
        if (socket.non_blocking()) {
            error = {};
            while (written < size && (!error || error == boost::asio::error::interrupted))
                written += socket.write_some(boost::asio::buffer(bytes + written, size - written), error);
        }
        if (written == size) {
            next = sendQueue.finishCurrent(std::move(*next));
            continue;
        }
        if (error == boost::asio::error::would_block || error == boost::asio::error::interrupted)
            writeCurrent(std::move(*next), written);
        else
            sendQueue.halt(std::move(*next));
        return;
    }
}

void Connection::writeCurrent(SendQueue::WriteTurn turn, std::size_t alreadyWritten) {
    const Message& message = turn.message();
    const auto rest = boost::asio::buffer(message.header() + alreadyWritten, message.size() - alreadyWritten);
    try {
        auto self = shared_from_this();
        boost::asio::async_write(socket, rest, TransferAllAtOnce(),
                                 [self = std::move(self), turn = std::move(turn)](const error_code& error,
                                                                                  std::size_t) mutable {
                                     self->handleWrite(error, std::move(turn));
                                 });
    } catch (...) {
        // A write that cannot be started drops its turn: the send side halts, as after a failed write.
    }
}

void Connection::handleWrite(const error_code& error, SendQueue::WriteTurn turn) {
    // A failed or cancelled write halts the send side for good: current stays counted and
    // nothing more is written. The read side reports a broken connection.
    if (error) {
        sendQueue.halt(std::move(turn));
        return;
    }
    writeNext(std::move(turn));
}

void Connection::writeNext(SendQueue::WriteTurn turn) {
    if (auto next = sendQueue.finishCurrent(std::move(turn)))
        writeFirst(std::move(*next));
}

}  // namespace vorlix::nw
