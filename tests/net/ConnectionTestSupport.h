// Connected loopback pairs for the connection tests: our Connection on one end, a raw POSIX
// socket on the other that sends and reads exact bytes.
#pragma once

#include "Connection.h"
#include "IoService.h"
#include "Message.h"
#include "Recorder.h"
#include "Status.h"
#include "Waiting.h"
#include "vorlix_nw.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vorlix::nw {

struct ConnectionTestAccess {
    static std::shared_ptr<Connection::WaitInfo> waitInfo(Connection& connection, std::uint32_t requestId) {
        return connection.pendingRequests.find(requestId);
    }
    static SendQueue& sendQueue(Connection& connection) { return connection.sendQueue; }
    static int descriptor(Connection& connection) { return connection.socket.native_handle(); }
    // The read chain has stopped for answers that the peer does not read.
    static bool readingPaused(Connection& connection) { return connection.sendQueue.readerIsPaused(); }
    // As sendMessage goes on once its message has become current.
    static void writeFirst(Connection& connection, SendQueue::WriteTurn turn) {
        connection.writeFirst(std::move(turn));
    }
    // Threads waiting in stop or delete for a callback of the connection to return.
    static int callbackWaiters(Connection& connection) {
        std::lock_guard lock(connection.callbacks.mutex);
        return connection.callbacks.waiters;
    }
};

}  // namespace vorlix::nw

namespace nwtest {

using namespace vorlix::nw;
using namespace std::chrono_literals;

// A connection of our own kind that adds nothing, as a client's does.
class TestConnection : public Connection {
public:
    explicit TestConnection(boost::asio::ip::tcp::socket socket) : Connection(std::move(socket)) {}
};

using nettest::eventually;
using nettest::openFileCount;
using nettest::patience;
using nettest::promptly;

// The other end of a connection, driven byte by byte.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : fd_(fd) {}
    RawPeer(RawPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RawPeer& operator=(RawPeer&&) = delete;
    ~RawPeer() { close(); }

    void send(const void* bytes, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        while (size > 0) {
            const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
            if (n < 0)
                throw std::runtime_error("peer send failed");
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    void send(const std::vector<std::uint8_t>& bytes) { send(bytes.data(), bytes.size()); }
    void send(const Message& message) { send(message.header(), message.size()); }
    void sendHeader(std::uint32_t command, std::uint8_t flags, std::uint32_t requestId, std::uint32_t dataSize,
                    std::uint16_t errorCode = 0, std::uint8_t reserved = 0) {
        const MessageHeader header{command, flags, reserved, errorCode, requestId, dataSize};
        send(&header, sizeof header);
    }

    // Exactly size bytes; throws when they do not come in time or the stream ends first.
    std::vector<std::uint8_t> receive(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        std::size_t got = 0;
        while (got < size) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1)
                throw std::runtime_error("peer waited in vain for bytes");
            const ssize_t n = ::recv(fd_, bytes.data() + got, size - got, 0);
            if (n <= 0)
                throw std::runtime_error("peer's stream ended");
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    std::unique_ptr<Message> receiveMessage() {
        const auto head = receive(headerSize);
        MessageHeader header;
        std::memcpy(&header, head.data(), headerSize);
        auto message = Message::forReceiving(header);
        while (message->dataRoom() < message->dataSize())
            message->growDataRoom();
        if (header.dataSize != 0) {
            const auto data = receive(header.dataSize);
            std::memcpy(message->data(), data.data(), data.size());
        }
        return message;
    }

    // Reads and drops whatever comes until the stream ends (true, by end of stream or reset), or
    // until nothing has come for a long while (false). Counts the bytes read.
    bool streamEnds(std::size_t* bytesRead = nullptr) {
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1)
                return false;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return true;
            if (bytesRead != nullptr)
                *bytesRead += static_cast<std::size_t>(n);
        }
    }

    // True when nothing arrives within the given time (used only to show that nothing was sent).
    bool quietFor(std::chrono::milliseconds time) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(time.count())) == 0;
    }

    void close() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

    // Closes with a reset instead of an orderly end of stream.
    void reset() {
        if (fd_ < 0)
            return;
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }

    int fd() const { return fd_; }

    std::uint16_t localPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

private:
    int fd_;
};

// The descriptor is still open on the socket whose other end is peer (a closed one's number may
// have gone to another socket since).
inline bool connectedTo(int fd, const RawPeer& peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           ntohs(address.sin_port) == peer.localPort();
}

// How a peer's stream ended.
enum class StreamEnd { orderly, reset, silent };

// Reads until the stream ends and tells how it ended; counts the bytes read.
inline StreamEnd readToTheEnd(int fd, std::size_t& bytesRead) {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1)
            return StreamEnd::silent;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n == 0)
            return StreamEnd::orderly;
        if (n < 0)
            return errno == ECONNRESET ? StreamEnd::reset : StreamEnd::silent;
        bytesRead += static_cast<std::size_t>(n);
    }
}

// Collects what a connection reports through its two callbacks.
using Recorder = nettest::Recorder<Message>;

struct PairOptions {
    // Small socket buffers on both sides, so that a large message stays in its write for as
    // long as the peer does not read.
    bool smallBuffers = false;
    // Modest socket buffers the other way, so that what the peer sends stays with the peer while
    // nothing reads it (any smaller and the kernel trickles the stream).
    bool smallIncomingBuffers = false;
};

// Declare the user data of a pair's callbacks before the pair: its destructor ends whatever
// still runs on the connection and waits until the connection is gone, so no callback can reach
// the test's objects after they are destroyed.
template <typename ConnectionType = TestConnection>
struct ConnectedPair {
    ConnectedPair(std::shared_ptr<ConnectionType> c, RawPeer p) : connection(std::move(c)), peer(std::move(p)) {}
    ConnectedPair(ConnectedPair&&) = default;
    ~ConnectedPair() {
        if (connection == nullptr)
            return;
        try {
            connection->stop();
        } catch (...) {
        }
        // A cancel can miss a write between two of its partial writes; the reset fails it.
        peer.reset();
        std::weak_ptr<ConnectionType> watch = connection;
        connection.reset();
        EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the connection outlived its test";
    }

    std::shared_ptr<ConnectionType> connection;
    RawPeer peer;
};

// Arguments after the options go to the connection's constructor, before the socket.
template <typename ConnectionType = TestConnection, typename... Args>
ConnectedPair<ConnectionType> connectedPair(PairOptions options = {}, Args&&... args) {
    using boost::asio::ip::tcp;
    tcp::acceptor acceptor(*ioService, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    RawPeer peer(::socket(AF_INET, SOCK_STREAM, 0));
    if (peer.fd() < 0)
        throw std::runtime_error("no socket for the peer");
    const int small = 4096;
    const int modest = 64 * 1024;
    if (options.smallBuffers)
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (options.smallIncomingBuffers)
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_SNDBUF, &modest, sizeof modest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(acceptor.local_endpoint().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("peer could not connect");
    tcp::socket socket(*ioService);
    acceptor.accept(socket);
    if (options.smallBuffers)
        socket.set_option(boost::asio::socket_base::send_buffer_size(small));
    if (options.smallIncomingBuffers)
        socket.set_option(boost::asio::socket_base::receive_buffer_size(modest));
    return {std::make_shared<ConnectionType>(std::forward<Args>(args)..., std::move(socket)), std::move(peer)};
}

// A pair whose connection reports to recorder and has been started. Declare the recorder before.
inline ConnectedPair<> startedPair(Recorder& recorder, PairOptions options = {}) {
    auto pair = connectedPair(options);
    recorder.attachTo(*pair.connection);
    if (pair.connection->start() != statusOk)
        throw std::runtime_error("the connection did not start");
    return pair;
}

inline vorlix_nw_connection* handleOf(ConnectionHandle* handle) {
    return reinterpret_cast<vorlix_nw_connection*>(handle);
}

inline std::unique_ptr<Message> adopt(vorlix_nw_message* message) {
    return std::unique_ptr<Message>(reinterpret_cast<Message*>(message));
}

// Holds every thread of the event loop until released, so that whatever the loop is to do waits.
class LoopBlocker {
public:
    LoopBlocker() {
        for (int i = 0; i < ioThreadCount; ++i) {
            boost::asio::post(*ioService, [this] {
                std::unique_lock lock(mutex_);
                ++running_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                --running_;
                changed_.notify_all();
            });
        }
        std::unique_lock lock(mutex_);
        held_ = changed_.wait_for(lock, patience, [this] { return running_ == ioThreadCount; });
    }
    ~LoopBlocker() {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return running_ == 0; });
    }
    bool held() const { return held_; }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool released_ = false;
    bool held_ = false;
};

// Starts and stops the library around each test.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override { vorlix_nw_init(); }
    void TearDown() override { vorlix_nw_fini(); }
};

// Drops the test's reference and waits until every operation on the connection has ended,
// which is when the connection is destroyed.
template <typename ConnectionType>
bool endsAndIsDestroyed(std::shared_ptr<ConnectionType>& connection) {
    std::weak_ptr<ConnectionType> watch = connection;
    connection.reset();
    return eventually([&] { return watch.expired(); });
}

inline std::vector<std::uint8_t> bytesOf(const Message& message) {
    return {message.header(), message.header() + message.size()};
}

}  // namespace nwtest
