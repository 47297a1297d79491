#include "Connection.h"

#include "Status.h"

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;
using SystemClock = std::chrono::system_clock;

static_assert(std::is_same_v<SystemClock::duration, std::chrono::nanoseconds>,
              "deadlines are counted in nanoseconds since 1970 as a signed 64-bit number");

std::optional<SystemClock::time_point> responseDeadline(double timeoutSeconds, SystemClock::time_point now) {
    const double milliseconds = timeoutSeconds * 1000.0;
    if (std::isnan(milliseconds))
        return now;
    // Beyond the 64-bit range the time-out is infinite for all practical purposes.
    if (milliseconds >= 0x1p63)
        return std::nullopt;
    if (milliseconds < -0x1p63)
        return SystemClock::time_point::min();
    const std::int64_t wholeMilliseconds = std::llround(milliseconds);  // halves away from zero
    std::int64_t nanoseconds = 0;
    std::int64_t deadline = 0;
    if (__builtin_mul_overflow(wholeMilliseconds, std::int64_t{1'000'000}, &nanoseconds) ||
        __builtin_add_overflow(now.time_since_epoch().count(), nanoseconds, &deadline)) {
        if (wholeMilliseconds > 0)
            return std::nullopt;
        return SystemClock::time_point::min();
    }
    return SystemClock::time_point(SystemClock::duration(deadline));
}

namespace {

// Asio's own transfer_all hands the kernel at most 64 KiB per system call, so a large message
// costs hundreds of calls, each with its own turn through the event loop. Offering the whole
// remainder lets each call move as much as the socket buffer takes; the operation still ends only
// when every byte is through, or on the first error.
struct TransferAllAtOnce {
    std::size_t operator()(const error_code& error, std::size_t) const {
        return error ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

}  // namespace

// ---- Life ----------------------------------------------------------------------------------

Connection::Connection(tcp::socket connectedSocket) : socket(std::move(connectedSocket)) {
    socket.set_option(boost::asio::socket_base::linger(true, 0));
    socket.set_option(tcp::no_delay(true));
    // The mode that the first asynchronous operation would set. Setting it now, before the
    // connection is shared, means reads and writes started on different threads only ever read
    // the socket's state. If it fails here, the first operation tries again itself.
    error_code ignored;
    socket.native_non_blocking(true, ignored);
    // Lets readData take data that is already there without waiting for it.
    socket.non_blocking(true, ignored);
}

Connection::~Connection() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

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

// ---- Sending -------------------------------------------------------------------------------

void Connection::sendMessage(std::unique_ptr<const Message> message) {
    // Made before any lock is taken; if it fails, the message is freed with the argument.
    std::shared_ptr<const Message> shared(std::move(message));
    if (sendQueue.add(std::move(shared)) == 1)
        writeCurrent();
}

void Connection::writeCurrent() {
    // Each message is written straight from its block. What the socket takes at once is written
    // here, on the calling thread, which spares the event loop a completion per message; only a
    // message the socket cannot take whole is finished by an asynchronous write. Either way one
    // writer at a time: this runs only for the caller that made the count 1, or after the
    // previous message was written whole.
    for (;;) {
        // Only finishing a write replaces a set current, so the message stays put while it is written.
        const Message* message = sendQueue.currentMessage();
        const std::uint8_t* bytes = message->header();
        const std::size_t size = message->size();
        std::size_t written = 0;
        error_code error = boost::asio::error::would_block;
        if (socket.non_blocking()) {
            error = {};
            while (written < size && (!error || error == boost::asio::error::interrupted))
                written += socket.write_some(boost::asio::buffer(bytes + written, size - written), error);
        }
        if (written < size && (error == boost::asio::error::would_block || error == boost::asio::error::interrupted)) {
            writeRest(bytes + written, size - written);
            return;
        }
        // A failed write halts the send side for good, as in handleWrite.
        if (error || sendQueue.finishCurrent() == 0)
            return;
    }
}

void Connection::writeRest(const std::uint8_t* bytes, std::size_t size) {
    try {
        auto self = shared_from_this();
        boost::asio::async_write(socket, boost::asio::buffer(bytes, size), TransferAllAtOnce(),
                                 [self = std::move(self)](const error_code& error, std::size_t) {
                                     self->handleWrite(error);
                                 });
    } catch (...) {
        // A write that cannot be started leaves current unwritten: the send side halts, as
        // after a failed write.
    }
}

void Connection::handleWrite(const error_code& error) {
    // A failed or cancelled write halts the send side for good: current stays counted and
    // nothing more is written. The read side reports a broken connection.
    if (error)
        return;
    if (sendQueue.finishCurrent() != 0)
        writeCurrent();
}

// ---- Receiving -----------------------------------------------------------------------------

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
        receivingMessage = std::make_unique<Message>(header);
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
        if (completeWait(message))
            return;
        if (message->command() <= lastInternalCommand)
            answerInternal(std::move(message));
        else
            deliver(std::move(message));
    } catch (...) {
        // A failing lock, or no memory for an answer: the message is dropped, reading goes on.
    }
}

bool Connection::completeWait(std::unique_ptr<Message>& message) {
    std::shared_ptr<WaitInfo> info;
    {
        std::lock_guard lock(pendingMutex);
        const std::uint32_t id = message->requestId();
        auto found = std::find_if(pendingRequests.begin(), pendingRequests.end(),
                                  [id](const auto& entry) { return entry->requestId == id; });
        if (found == pendingRequests.end())
            return false;
        info = *found;
    }
    {
        std::lock_guard lock(info->mutex);
        // An earlier answer that the waiter has not taken yet is freed and replaced.
        info->response = std::move(message);
        info->done = true;
    }
    info->condition.notify_one();
    return true;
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

// ---- Waiting for a response ----------------------------------------------------------------

void Connection::addWaitInfo(const std::shared_ptr<WaitInfo>& info) {
    std::lock_guard lock(pendingMutex);
    pendingRequests.push_back(info);
}

void Connection::removeWaitInfo(const std::shared_ptr<WaitInfo>& info) {
    std::lock_guard lock(pendingMutex);
    auto found = std::find(pendingRequests.begin(), pendingRequests.end(), info);
    if (found != pendingRequests.end())
        pendingRequests.erase(found);
}

std::unique_ptr<Message> Connection::sendMessageAndWaitForResponse(std::unique_ptr<Message> request,
                                                                   double timeoutSeconds) {
    auto info = std::make_shared<WaitInfo>(request->requestId());
    // Registered before the request is handed over, so that no answer can come before the record.
    addWaitInfo(info);
    struct Withdraw {
        Connection& connection;
        const std::shared_ptr<WaitInfo>& info;
        ~Withdraw() {
            try {
                connection.removeWaitInfo(info);
            } catch (...) {
            }
        }
    } withdraw{*this, info};

    sendMessage(std::move(request));

    std::unique_lock lock(info->mutex);
    const auto deadline = responseDeadline(timeoutSeconds, SystemClock::now());
    while (!info->done) {
        if (!deadline) {
            info->condition.wait(lock);
            continue;
        }
        // Read again after every wake-up: an early one is spurious and waits for the same deadline.
        if (SystemClock::now() >= *deadline)
            break;
        info->condition.wait_until(lock, *deadline);
    }
    // done decides, also when the answer came after the deadline but before this last wake-up.
    return info->done ? std::move(info->response) : nullptr;
}

}  // namespace vorlix::nw
