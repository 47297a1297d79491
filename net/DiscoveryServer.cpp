#include "DiscoveryServer.h"

#include "IoService.h"
#include "SocketHelpers.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <mutex>
#include <optional>

namespace vorlix::nw {

using boost::asio::ip::udp;
using boost::system::error_code;

// Deleting a responder must be safe while one of its completions is pending or already running
// on a loop thread. The pending operation holds a shared reference to this state, so the memory
// it uses outlives the responder object; the deletion closes the socket and marks the state
// closed under the mutex, and every arming step checks that mark under the same mutex. The
// deletion therefore never waits for the loop (it may run on a loop thread itself, from a
// callback of another object), frees the port at once, and nothing is sent after it returns.
//
// A failed receive does not end the responder: the next one is armed at once, or after
// shortageRetryDelay when the system ran out of descriptors or memory.
class DiscoveryServer::State final : public std::enable_shared_from_this<State>, public LoopBound {
public:
    State(std::string text, IoService& loop, const udp::endpoint& endpoint);
    ~State();

    void receive();
    void close();

    // A responder that outlives the loop gives up its socket while the loop still exists.
    void detachFromLoop() noexcept override;

private:
    void handleReceive(const error_code& error, std::size_t bytes);
    void retryLater() noexcept;
    void sendReply();
    void handleSend(const error_code& error);

    const std::string replyText;
    ListeningSocket<udp::socket> listening;
    udp::endpoint senderEndpoint;
    std::array<unsigned char, discoveryBufferSize> receiveBuffer{};

    // One operation (receive, send or retry wait) is pending at a time, so completions never
    // overlap; the mutex only orders arming the next operation against the close of a deletion
    // on another thread.
    std::mutex mutex;
};

DiscoveryServer::State::State(std::string text, IoService& loop, const udp::endpoint& endpoint)
    : replyText(std::move(text)), listening(loop) {
    auto& socket = listening.socket;
    error_code error;
    socket->open(endpoint.protocol(), error);
    if (error)
        throw boost::system::system_error(error, "open");
    // No reuse-address: a port that another socket holds must fail here rather than be shared.
    socket->bind(endpoint, error);
    if (error) {
        releaseAndClose(*socket);
        throw boost::system::system_error(error, "bind");
    }
    loop.attach(*this);
}

DiscoveryServer::State::~State() { IoService::detach(*this); }

void DiscoveryServer::State::close() {
    std::lock_guard lock(mutex);
    listening.close();
}

void DiscoveryServer::State::detachFromLoop() noexcept {
    std::lock_guard lock(mutex);
    listening.detach();
}

void DiscoveryServer::State::receive() {
    std::lock_guard lock(mutex);
    if (listening.closed)
        return;
    listening.socket->async_receive_from(
        boost::asio::buffer(receiveBuffer), senderEndpoint,
        [self = shared_from_this()](const error_code& error, std::size_t bytes) { self->handleReceive(error, bytes); });
}

void DiscoveryServer::State::handleReceive(const error_code& error, std::size_t bytes) {
    // The abort by deletion is seen by the arming steps, which then arm nothing.
    try {
        if (error) {
            if (isResourceShortage(error))
                retryLater();
            else
                receive();
            return;
        }
        // A datagram longer than the buffer arrives cut to its size and so never equals the marker.
        const std::string_view received(reinterpret_cast<const char*>(receiveBuffer.data()), bytes);
        if (received == discoveryMarker)
            sendReply();
        else
            receive();
    } catch (...) {
        // Arming can only fail for want of memory, which is a shortage too.
        retryLater();
    }
}

void DiscoveryServer::State::retryLater() noexcept {
    std::lock_guard lock(mutex);
    if (listening.closed)
        return;
    try {
        listening.retryLater([self = shared_from_this()](const error_code&) {
            try {
                self->receive();
            } catch (...) {
                self->retryLater();
            }
        });
    } catch (...) {
        // Not even that: the responder answers nothing more, and nothing reaches the event loop.
    }
}

void DiscoveryServer::State::sendReply() {
    std::lock_guard lock(mutex);
    if (listening.closed)
        return;
    // The pending send co-owns this state, so replyText (never changed) stays valid while it is sent.
    listening.socket->async_send_to(
        boost::asio::buffer(replyText), senderEndpoint,
        [self = shared_from_this()](const error_code& error, std::size_t) { self->handleSend(error); });
}

void DiscoveryServer::State::handleSend(const error_code&) {
    // A reply that could not be sent is lost; listening goes on either way (unless deleted,
    // which receive() sees).
    try {
        receive();
    } catch (...) {
        retryLater();
    }
}

DiscoveryServer::DiscoveryServer(std::string replyText, const boost::asio::ip::address& address, std::uint16_t port)
    : state_(std::make_shared<State>(std::move(replyText), requireIoService(), udp::endpoint(address, port))) {
    state_->receive();
}

DiscoveryServer::~DiscoveryServer() { state_->close(); }

}  // namespace vorlix::nw
