// One TCP connection carrying messages both ways: a send queue by priority, a strictly sequential
// read chain with dispatch, and blocking request/response calls. Always owned by shared
// references: the application's handle and every asynchronous operation in flight on it.
#pragma once

#include "Message.h"
#include "SendQueue.h"
#include "vorlix_nw.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlix::nw {

using MessageReceivedCallback = vorlix_nw_message_received_callback;
using ConnectionLostCallback = vorlix_nw_connection_lost_callback;

// Commands 0 to 255 belong to the library, 256 and above to the application.
inline constexpr std::uint32_t lastInternalCommand = 255;
inline constexpr std::uint16_t requestFailedErrorCode = 1;

// A time-out in seconds as an absolute deadline on the system clock: rounded to whole
// milliseconds with halves away from zero, then added to now. Empty means no deadline (wait
// until answered): +infinity, and any time-out whose deadline lies beyond the clock's range.
// NaN counts as 0; -infinity, and deadlines before the clock's range, give its earliest time.
std::optional<std::chrono::system_clock::time_point> responseDeadline(double timeoutSeconds,
                                                                      std::chrono::system_clock::time_point now);

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // One outstanding request, shared by the waiting caller and pendingRequests.
    struct WaitInfo {
        explicit WaitInfo(std::uint32_t id) : requestId(id) {}

        const std::uint32_t requestId;
        std::unique_ptr<Message> response;  // guarded by mutex
        bool done = false;                  // guarded by mutex
        std::mutex mutex;
        std::condition_variable condition;
    };

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Answers an internal command that no waiter took, or throws. This one refuses every
    // command with "Unknown command".
    virtual std::unique_ptr<Message> handleRequest(const Message& message);

    // Shuts the socket down and closes it; failures are ignored.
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

    // Cancels every operation pending on the socket: a pending write halts the send side, and
    // reading ends for good without a loss report, also when stop lands between two reads (for
    // instance from inside a callback). The socket stays open; an idle send side still writes.
    // Throws a system error naming "cancel". Returns statusOk.
    std::int32_t stop();

    // Takes the message over: written at once when nothing is being written, otherwise queued by
    // its priority. Throws only before taking the message (lack of memory), which is then freed.
    void sendMessage(std::unique_ptr<const Message> message);

    // Sends the request and blocks until the peer's message with the same request id arrives or
    // the time-out (seconds) expires; returns the response or null. The request is sent and
    // belongs to the connection also when the wait times out.
    std::unique_ptr<Message> sendMessageAndWaitForResponse(std::unique_ptr<Message> request, double timeoutSeconds);

    std::uint32_t queuedMessages() const { return sendQueue.queuedMessages(); }
    std::uint32_t queuedBytes() const { return sendQueue.queuedBytes(); }
    void removeCommands(const std::vector<std::uint32_t>& commands) { sendQueue.removeCommands(commands); }

protected:
    // Takes the connected socket over and sets linger on with 0 s and TCP no-delay; a failure
    // throws a system error naming "set_option". The socket must be bound to the library's loop.
    explicit Connection(boost::asio::ip::tcp::socket connectedSocket);

private:
    friend struct ConnectionTestAccess;

    void writeCurrent();
    void writeRest(const std::uint8_t* bytes, std::size_t size);
    void handleWrite(const boost::system::error_code& error);

    void readHeader();
    void handleReadHeader(const boost::system::error_code& error, std::size_t bytesTransferred);
    void readData();
    void handleReadData(const boost::system::error_code& error, std::size_t bytesTransferred);
    bool readFailed(const boost::system::error_code& error);
    void readNext(void (Connection::*read)());
    void cancelReadIfStopped();

    void handleMessage(std::unique_ptr<Message> message);
    bool completeWait(std::unique_ptr<Message>& message);
    void answerInternal(std::unique_ptr<Message> message);
    void deliver(std::unique_ptr<Message> message);
    void connectionLost();

    void addWaitInfo(const std::shared_ptr<WaitInfo>& info);
    void removeWaitInfo(const std::shared_ptr<WaitInfo>& info);

    boost::asio::ip::tcp::socket socket;
    MessageReceivedCallback messageReceivedCallback = nullptr;
    void* messageReceivedUserData = nullptr;
    ConnectionLostCallback connectionLostCallback = nullptr;
    void* connectionLostUserData = nullptr;
    SendQueue sendQueue;
    std::array<std::uint8_t, headerSize> headerBuffer{};
    std::unique_ptr<Message> receivingMessage;
    std::list<std::shared_ptr<WaitInfo>> pendingRequests;
    std::mutex pendingMutex;

    // Keeps each callback with its user data: held only to store or copy a pair, never while a
    // callback runs, and never together with another lock.
    mutable std::mutex callbackMutex;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
};

// What the connection exports take: one shared owning reference. Only the delete export frees it.
struct ConnectionHandle {
    std::shared_ptr<Connection> connection;
};

}  // namespace vorlix::nw
