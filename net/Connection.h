// One TCP connection carrying messages both ways: a send queue by priority, a strictly sequential
// read chain with dispatch, and blocking request/response calls. Always owned by shared
// references: the application's handle and every asynchronous operation in flight on it.
//
// The class is implemented in three files, one per concern: Connection.cpp (life, callbacks,
// start and stop, the request/response call), ConnectionSending.cpp (the write chain) and
// ConnectionReceiving.cpp (the read chain and the dispatch of what it reads).
//
// Every public operation keeps a shared reference to the connection while it runs: the operation
// it starts may complete on a loop thread at once, and a callback there may delete the handle
// that the caller came through.
#pragma once

#include "ClosingSocket.h"
#include "ConnectionCallbacks.h"
#include "IoService.h"
#include "Message.h"
#include "ResponseWaiting.h"
#include "SendQueue.h"
#include "vorlix_nw.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlix::nw {

// Commands 0 to 255 belong to the library, 256 and above to the application.
inline constexpr std::uint32_t lastInternalCommand = VORLIX_NW_LAST_LIBRARY_COMMAND;
inline constexpr std::uint16_t requestFailedErrorCode = VORLIX_NW_ERROR_UNKNOWN_COMMAND;

class Connection : public std::enable_shared_from_this<Connection>, private LoopBound {
public:
    using WaitInfo = nw::WaitInfo;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Answers an internal command that no waiter took, or throws. This one refuses every
    // command with "Unknown command".
    virtual std::unique_ptr<Message> handleRequest(const Message& message);

    // Shuts the socket down and closes it (unless the last stop did); failures are ignored.
    virtual ~Connection();

    // Each callback and its user data are replaced as one pair; the change takes effect from the
    // next message or loss handled. Null is accepted.
    void setMessageReceivedCallback(MessageReceivedCallback callback, void* userData);
    void setConnectionLostCallback(ConnectionLostCallback callback, void* userData);

    // Starts the read chain: statusCallbacksNotSet while either callback is null, else statusOk.
    // The chain runs at most once in a connection's life (it has one header buffer and one slot
    // for the message being received), so a later start, and a start after stop, returns
    // statusOk and reads nothing.
    std::int32_t start();

    // Ends reading for good without a loss report, also when stop lands between two reads (for
    // instance from inside a callback), and halts a write in progress (the socket is then shut
    // down, so that the peer never sees a torn message). Waiting requests return at once. No
    // callback starts after it, and it returns only after a callback running on another thread
    // has returned (unless that wait would close a ring of such waits). Otherwise the socket
    // stays open, and an idle send side still writes. Throws a system error naming "cancel".
    // Returns statusOk.
    std::int32_t stop();

    // The application deleted its handle: waiting requests return at once, and this returns only
    // after a callback running on another thread has returned (unless that wait would close a
    // ring). The connection itself goes on until nothing is pending on it, writing for at most
    // closingTime more; its socket is then closed without dropping what was written.
    void handleDeleted();

    // Takes the message over: written at once when nothing is being written, otherwise queued by
    // its priority. Throws only before taking the message (lack of memory), which is then freed.
    void sendMessage(std::unique_ptr<const Message> message);

    // Sends the request and blocks until the peer's response with the same request id arrives,
    // the time-out (seconds, counted from the call) expires, or no response can come any more
    // (reading or sending ended, stop, the handle deleted); returns the response or null. The
    // request is sent and belongs to the connection also when no response comes.
    std::unique_ptr<Message> sendMessageAndWaitForResponse(std::unique_ptr<Message> request, double timeoutSeconds);

    std::uint32_t queuedMessages() const { return sendQueue.queuedMessages(); }
    std::uint32_t queuedBytes() const { return sendQueue.queuedBytes(); }
    void removeCommands(const std::vector<std::uint32_t>& commands);

protected:
    // Takes the connected socket over and sets TCP no-delay; a failure
    // throws a system error naming "set_option". The socket must be bound to the library's loop.
    explicit Connection(boost::asio::ip::tcp::socket connectedSocket);

private:
    friend struct ConnectionTestAccess;

    // Sending (ConnectionSending.cpp), in the order the data flows.
    void send(std::unique_ptr<const Message> message, SendQueue::Sender sender);
    void writeFirst(SendQueue::WriteTurn turn);
    void writeOnLoop(SendQueue::WriteTurn turn);
    void writeCurrent(SendQueue::WriteTurn turn, std::size_t alreadyWritten, std::uint32_t stopsBefore);
    void handleWrite(const boost::system::error_code& error, SendQueue::WriteTurn turn);
    void writeNext(SendQueue::WriteTurn turn);
    void haltSending(std::optional<SendQueue::WriteTurn> turn);
    void boundWriting() noexcept;

    // Receiving and dispatch (ConnectionReceiving.cpp), in the order the data flows.
    enum class HeaderOutcome { dataToCome, messageDone, refused };
    void startReading();
    void readAvailable();
    std::array<boost::asio::mutable_buffer, 2> readBuffers();
    bool took(std::size_t got);
    std::size_t moveAhead();
    HeaderOutcome takeHeader();
    bool roomToRead();
    void readNext();
    void readWhenReady();
    void readAgainIfPaused();
    bool readFailed(const boost::system::error_code& error);

    // The last stop of the library: stops the connection for good and closes its socket while
    // the loop still exists, so that what remains of it only frees memory.
    void detachFromLoop() noexcept override;

    void readingEnded();
    void refuseStream();

    void handleMessage(std::unique_ptr<Message> message);
    void answerInternal(std::unique_ptr<Message> message);

    // Shuts the socket down both ways, so that the peer sees the end of the stream; failures are
    // ignored.
    void shutDown();

    // The socket lives in a slot so that the last stop of the library can destroy it while its
    // loop still exists; socket names it until then, and nothing uses it afterwards.
    std::optional<boost::asio::ip::tcp::socket> socketSlot;
    boost::asio::ip::tcp::socket& socket;
    // Bounds the writing after the handle is deleted; reset with the socket by the last stop.
    std::optional<boost::asio::steady_timer> closingTimer;
    ConnectionCallbacks callbacks;
    SendQueue sendQueue;
    // The read chain's state: the bytes of the next header that have come, the bytes read with
    // it that are not in place yet, and the message whose data is being read with the data bytes
    // that have come.
    std::array<std::uint8_t, headerSize> headerBuffer{};
    std::size_t headerTaken = 0;
    std::array<std::uint8_t, 240> readAhead{};
    std::size_t aheadBegin = 0;
    std::size_t aheadEnd = 0;
    std::unique_ptr<Message> receivingMessage;
    std::size_t dataTaken = 0;
    PendingRequests pendingRequests;

    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    // The loop is gone: the socket is closed and nothing may be started on it any more.
    std::atomic<bool> detached{false};
    // Held by the calls from outside the loop's handlers (the send that writes, start, stop,
    // delete) from their look at detached until they are done with the socket and the loop, and
    // by the last stop while it closes the socket; so a call either finishes on a living loop
    // before the close or finds the connection detached. The handlers need not take it: the last
    // stop closes the socket only once they have all returned. Never held while a callback runs
    // or while waiting for one.
    std::mutex loopMutex;
    // Counts the calls of stop: a write that began before the latest one has been cut.
    std::atomic<std::uint32_t> stops{0};
};

// What the connection exports take: one shared owning reference. Only the delete export frees it.
struct ConnectionHandle {
    std::shared_ptr<Connection> connection;
};

}  // namespace vorlix::nw
