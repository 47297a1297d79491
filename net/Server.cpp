#include "Server.h"

#include "CallbackWaits.h"
#include "Handles.h"
#include "IoService.h"
#include "SocketHelpers.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;

// ---- Addresses -----------------------------------------------------------------------------

boost::asio::ip::address serverAddress(const std::string& text) {
    error_code error;
    const auto v6 = boost::asio::ip::make_address_v6(text, error);
    if (!error)
        return v6;
    const auto v4 = boost::asio::ip::make_address_v4(text, error);
    if (!error)
        return v4;
    throw boost::system::system_error(error, "address");
}

// ---- Server connections --------------------------------------------------------------------

ServerConnection::ServerConnection(std::string serverName, tcp::socket acceptedSocket)
    : Connection(std::move(acceptedSocket)), name(std::move(serverName)) {}

std::unique_ptr<Message> ServerConnection::handleRequest(const Message& message) {
    switch (message.command()) {
    case pingCommand:
        // The request's data, if any, is ignored.
        return newResponse(message.requestId(), pingCommand, 0, nullptr);
    case serverNameCommand:
        return newResponse(message.requestId(), serverNameCommand, static_cast<std::uint32_t>(name.size()),
                           name.data());
    default:
        return Connection::handleRequest(message);
    }
}

// ---- The server's state --------------------------------------------------------------------

// Deleting a server must be safe while its accept is pending, while its completion runs on a loop
// thread, and from inside its own callback. The pending accept holds a shared reference to this
// state, so the acceptor, the peer socket and the name outlive the Server object; the deletion
// marks the state closed under the mutex and closes the listening socket, and the completion
// checks that mark under the same mutex before it hands a peer out or arms the next accept.
// No lock is held while the callback runs, so the callback may use the server freely, delete
// included. A deletion on another thread waits for a callback that is running (or has been
// decided on and is about to run) to return: only then can the application free what the
// callback uses as soon as the deletion has returned. It never waits for the event loop itself,
// and not at all when it is made from inside the callback, or when the callback it would wait
// for waits, through other deletions, for the deleting thread itself.
//
// An accept error does not end accepting: the next accept is armed at once, or after
// shortageRetryDelay when the system ran out of descriptors or memory, which a peer waiting in the
// backlog would otherwise report again straight away.
class Server::State final : public std::enable_shared_from_this<State>, public LoopBound {
public:
    State(std::string serverName, IoService& loop, const tcp::endpoint& endpoint);
    ~State();

    void start();
    void setNewConnectionCallback(NewConnectionCallback callback, void* data);
    void close();

    // A server that outlives the loop gives up its sockets while the loop still exists.
    void detachFromLoop() noexcept override;

private:
    void armAccept();
    void handleAccept(const error_code& error);
    void handOut();
    void retryLater();
    void handleRetry(const error_code& error);

    const std::string name;
    // The acceptor; its retry is armed only while accepting.
    ListeningSocket<tcp::acceptor> listening;
    // Receives the next peer; only the accept's completion touches it, and it is empty again as
    // soon as the peer has moved into its connection. Reset with the listening socket when the
    // loop goes first.
    std::optional<tcp::socket> socket;

    // Guards the callback pair, the flags, and the listening socket against arming and closing at
    // the same time. Never held while the callback runs.
    std::mutex mutex;
    NewConnectionCallback newConnectionCallback = nullptr;
    void* newConnectionCallbackData = nullptr;
    // From arming an accept until its completion has ended (peer handed out, next one armed).
    bool accepting = false;
    // The thread of the callback, from the decision to call it until it has returned (none
    // otherwise); handedOut is signalled when it is cleared.
    std::thread::id handingOutThread;
    std::condition_variable handedOut;
};

Server::State::State(std::string serverName, IoService& loop, const tcp::endpoint& endpoint)
    : name(std::move(serverName)), listening(loop), socket(std::in_place, loop) {
    auto& acceptor = listening.socket;
    error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (error)
        throw boost::system::system_error(error, "open");
    if (endpoint.protocol() == tcp::v6()) {
        // Also IPv4 peers where the system has dual-stack sockets; without them IPv6 alone.
        error_code ignored;
        acceptor->set_option(boost::asio::ip::v6_only(false), ignored);
    }
    const char* step = "set_option";
    acceptor->set_option(boost::asio::socket_base::reuse_address(true), error);
    if (!error) {
        step = "bind";
        acceptor->bind(endpoint, error);
    }
    if (!error) {
        step = "listen";
        acceptor->listen(boost::asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        releaseAndClose(*acceptor);
        throw boost::system::system_error(error, step);
    }
    loop.attach(*this);
}

Server::State::~State() { IoService::detach(*this); }

void Server::State::close() {
    std::unique_lock lock(mutex);
    // An accept that has already completed finds the state closed and drops its peer.
    listening.close();
    waitForCallback(handingOutThread, lock, handedOut, [this] { return handingOutThread == std::thread::id(); });
}

void Server::State::detachFromLoop() noexcept {
    std::lock_guard lock(mutex);
    listening.detach();
    socket.reset();
}

void Server::State::setNewConnectionCallback(NewConnectionCallback callback, void* data) {
    std::lock_guard lock(mutex);
    newConnectionCallback = callback;
    newConnectionCallbackData = data;
}

void Server::State::start() {
    std::lock_guard lock(mutex);
    if (listening.closed || accepting)
        return;
    accepting = true;
    armAccept();
}

// With mutex held, accepting set and the state not closed.
void Server::State::armAccept() {
    try {
        listening.socket->async_accept(
            *socket, [self = shared_from_this()](const error_code& error) { self->handleAccept(error); });
    } catch (...) {
        // No memory to arm it: accepting ends as after an accept error; a later start tries again.
        accepting = false;
    }
}

void Server::State::handleAccept(const error_code& error) {
    // Peers whose connection was aborted before the accept are skipped by the socket layer.
    if (!error) {
        try {
            handOut();
        } catch (...) {
            // The peer could not be set up (socket options, memory): it is dropped, and the next
            // one is accepted all the same.
        }
    }
    std::lock_guard lock(mutex);
    if (listening.closed) {
        accepting = false;
        return;
    }
    // Only after the callback has returned: peers that came meanwhile wait in the listen backlog.
    if (error && isResourceShortage(error))
        retryLater();
    else
        armAccept();
}

// With mutex held, accepting set and the state not closed.
void Server::State::retryLater() {
    try {
        listening.retryLater([self = shared_from_this()](const error_code& error) { self->handleRetry(error); });
    } catch (...) {
        accepting = false;
    }
}

void Server::State::handleRetry(const error_code&) {
    // Cancelled only by the deletion, which the closed mark tells.
    std::lock_guard lock(mutex);
    if (listening.closed) {
        accepting = false;
        return;
    }
    armAccept();
}

void Server::State::handOut() {
    // Moving the peer out leaves socket closed, ready for the next accept; a peer dropped on any
    // path below is closed with its local.
    tcp::socket peer(std::move(*socket));
    auto handle =
        std::make_unique<ConnectionHandle>(ConnectionHandle{std::make_shared<ServerConnection>(name, std::move(peer))});
    NewConnectionCallback callback;
    void* data;
    {
        std::lock_guard lock(mutex);
        if (listening.closed)
            return;
        callback = newConnectionCallback;
        data = newConnectionCallbackData;
        // Without a callback the connection is released here, which closes its socket.
        if (callback == nullptr)
            return;
        handingOutThread = std::this_thread::get_id();
    }
    try {
        callback(data, toHandle(handle.release()));
    } catch (...) {
        // The handle is the callee's from the call on, also when it throws.
    }
    {
        std::lock_guard lock(mutex);
        CallbackWaits::released();
        handingOutThread = std::thread::id();
    }
    handedOut.notify_all();
}

// ---- The server ----------------------------------------------------------------------------

Server::Server(std::string name, const boost::asio::ip::address& address, std::uint16_t port)
    : state_(std::make_shared<State>(std::move(name), requireIoService(), tcp::endpoint(address, port))) {}

Server::~Server() { state_->close(); }

void Server::start() { state_->start(); }

void Server::setNewConnectionCallback(NewConnectionCallback callback, void* data) {
    state_->setNewConnectionCallback(callback, data);
}

}  // namespace vorlix::nw
