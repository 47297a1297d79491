// Feeds one arbitrary byte stream to a server connection and to a client connection over a
// loopback TCP pair. The peer writes the bytes, shuts its write side down and reads whatever the
// connection answers until the connection is gone; so every input ends by itself, deterministically,
// and leaves nothing behind for the next one.
#include "ClientConnection.h"
#include "Connection.h"
#include "IoService.h"
#include "Server.h"
#include "vorlix_nw.h"

#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using namespace vorlix::nw;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

constexpr std::uint32_t waitedRequestId = 1;
constexpr std::uint32_t waitedCommand = 300;

// One thread, kept for the whole run, makes the waiting call of each input: a thread per input
// costs more than the input itself under the address sanitizer.
class Waiter {
public:
    Waiter() : thread_([this] { run(); }) {}

    // Hands the connection over; the call holds it until the wait ends.
    void wait(std::shared_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        connection_ = std::move(connection);
        busy_ = true;
        changed_.notify_all();
    }

    // Until the call has returned and let go of the connection.
    void join() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
    }

private:
    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return connection_ != nullptr; });
            std::shared_ptr<Connection> connection = std::move(connection_);
            lock.unlock();
            connection->sendMessageAndWaitForResponse(
                std::make_unique<Message>(MessageType::Request, waitedRequestId, waitedCommand, 0, 0, nullptr), 60.0);
            connection.reset();
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Connection> connection_;
    bool busy_ = false;
    std::thread thread_;
};

Waiter* waiterThread = nullptr;

int listener = -1;
sockaddr_in listenerAddress{};

// What the callbacks see. Once the connection runs, the harness holds no strong reference (the
// waiting call holds one while it waits), so the connection lives exactly as long as its own
// operations; the deleter marks its end.
struct Session {
    std::weak_ptr<Connection> connection;
    std::atomic<bool> destroyed{false};
};

void onMessage(void* data, vorlix_nw_message* message) {
    auto* session = static_cast<Session*>(data);
    // Read the message through the exports, as an application would.
    std::uint32_t command = 0, requestId = 0, size = 0;
    std::int32_t type = 0, priority = 0;
    std::uint8_t isError = 0;
    std::uint16_t errorCode = 0;
    void* bytes = nullptr;
    vorlix_nw_message_command(message, &command);
    vorlix_nw_message_request_id(message, &requestId);
    vorlix_nw_message_get_type(message, &type);
    vorlix_nw_message_get_priority(message, &priority);
    vorlix_nw_message_is_error(message, &isError);
    vorlix_nw_message_error_code(message, &errorCode);
    vorlix_nw_message_data(message, &bytes);
    vorlix_nw_message_data_size(message, &size);

    ConnectionHandle handle{session->connection.lock()};
    auto* connection = reinterpret_cast<vorlix_nw_connection*>(&handle);
    if (type == 1) {
        // Requests are echoed back, at the request's priority.
        vorlix_nw_message* answer = nullptr;
        if (vorlix_nw_message_new_response(&answer, requestId, command, size, bytes) == VORLIX_NW_STATUS_OK) {
            vorlix_nw_message_set_priority(answer, priority);
            vorlix_nw_connection_send_message(connection, answer);
        }
    } else if (type == 3) {
        // Events are forwarded, and one of the queues trimmed by their command.
        vorlix_nw_message* copy = nullptr;
        if (vorlix_nw_message_copy(message, &copy) == VORLIX_NW_STATUS_OK)
            vorlix_nw_connection_send_message(connection, copy);
        vorlix_nw_connection_remove_messages_from_queue(connection, &command, 1);
    }
    std::uint32_t queued = 0, queuedBytes = 0;
    vorlix_nw_connection_get_queue_status(connection, &queued, &queuedBytes);
    vorlix_nw_message_delete(message);
}

void onLost(void*) {}

// A connected loopback pair: the library's end as a socket on the event loop, and the peer's fd.
int connectPeer(tcp::socket& libraryEnd) {
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0)
        fail("socket");
    if (::connect(peer, reinterpret_cast<const sockaddr*>(&listenerAddress), sizeof listenerAddress) != 0) {
        // The fuzzer's own timer signal may interrupt the call; the connection then goes on being
        // made, and its outcome is the socket's error once it is writable.
        if (errno != EINTR)
            fail("connect");
        pollfd ready{peer, POLLOUT, 0};
        while (::poll(&ready, 1, -1) < 0)
            if (errno != EINTR)
                fail("poll");
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(peer, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            fail("connect");
    }
    int accepted;
    while ((accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0)
        if (errno != EINTR)
            fail("accept");
    libraryEnd.assign(tcp::v4(), accepted);
    return peer;
}

void closeWithReset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

template <typename Make>
void feed(const std::uint8_t* data, std::size_t size, Make make) {
    tcp::socket libraryEnd(*ioService);
    const int peer = connectPeer(libraryEnd);
    ::fcntl(peer, F_SETFL, O_NONBLOCK);

    Session session;
    std::shared_ptr<Connection> connection(make(std::move(libraryEnd)), [&session](Connection* c) {
        delete c;
        session.destroyed = true;
        session.destroyed.notify_one();
    });
    session.connection = connection;
    connection->setMessageReceivedCallback(&onMessage, &session);
    connection->setConnectionLostCallback(&onLost, &session);

    // A caller waits for the answer to a request of a known id, so that the stream can answer it.
    // Its request is the first thing on the wire; once the peer has it, the wait is registered.
    waiterThread->wait(connection);
    std::uint8_t request[headerSize];
    for (std::size_t got = 0; got < sizeof request;) {
        pollfd p{peer, POLLIN, 0};
        ::poll(&p, 1, -1);
        const ssize_t n = ::recv(peer, request + got, sizeof request - got, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            fail("the waiting request");
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // What fits in the socket goes in before reading starts, so short inputs arrive as one stream.
    std::size_t written = 0;
    auto writeSome = [&] {
        while (written < size) {
            const ssize_t n = ::send(peer, data + written, size - written, MSG_NOSIGNAL);
            if (n <= 0)
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            written += static_cast<std::size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
        return true;
    };
    bool writing = writeSome() && written < size;
    if (!writing && written < size)
        ::shutdown(peer, SHUT_WR);  // the connection went away early: nothing more can be sent

    connection->start();
    connection.reset();

    // Read (and drop) every answer until the connection is destroyed, which closes its end.
    std::uint8_t sink[65536];
    for (;;) {
        pollfd p{peer, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            fail("poll");
        if (p.revents & POLLOUT) {
            writing = writeSome() && written < size;
            if (!writing && written < size)
                ::shutdown(peer, SHUT_WR);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(peer, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }
    waiterThread->join();
    session.destroyed.wait(false);
    closeWithReset(peer);
}

// Blocks above 1 MiB take the same code as smaller ones; what they add is the cost of the
// allocation alone, which under the address sanitizer is large. So a header that announces more
// is cut down to its low 20 bits in a copy of the input; a size above the limit stays as it came.
constexpr std::uint32_t largestBlock = 1u << 20;

std::vector<std::uint8_t> withSmallBlocks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (std::size_t at = 0; at + headerSize <= size;) {
        MessageHeader header;
        std::memcpy(&header, bytes.data() + at, headerSize);
        if (header.dataSize > maxDataSize)
            break;
        if (header.dataSize > largestBlock) {
            header.dataSize &= largestBlock - 1;
            std::memcpy(bytes.data() + at, &header, headerSize);
        }
        at += headerSize + header.dataSize;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorlix_nw_init();
    waiterThread = new Waiter;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listenerAddress.sin_family = AF_INET;
    listenerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof listenerAddress;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&listenerAddress), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&listenerAddress), &length) != 0)
        fail("listener");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::vector<std::uint8_t> stream = withSmallBlocks(input, size);
    const std::uint8_t* data = stream.data();
    feed(data, size, [](tcp::socket s) -> Connection* { return new ServerConnection("fuzz server", std::move(s)); });
    feed(data, size, [](tcp::socket s) -> Connection* { return new ClientConnection(std::move(s)); });
    return 0;
}
