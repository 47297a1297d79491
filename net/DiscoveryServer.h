// The UDP discovery responder: answers each exact discovery query on its port with its name.
#pragma once

#include "vorlix_nw.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorlix::nw {

// The only datagram that is answered: these 8 bytes, without a terminating NUL.
inline constexpr std::string_view discoveryMarker{VORLIX_NW_DISCOVERY_QUERY};
static_assert(discoveryMarker.size() == VORLIX_NW_DISCOVERY_QUERY_SIZE);

// Room for the marker and more, so that a longer datagram that begins with it is seen as longer.
inline constexpr std::size_t discoveryBufferSize = 16;

class DiscoveryServer {
public:
    // Binds a UDP socket on the library's event loop to address and port, with no socket option
    // set, and starts listening until deleted: a failed receive or reply is followed by the next
    // receive (after shortageRetryDelay when the system ran out of descriptors or memory).
    // Throws std::runtime_error when the library is not started and
    // boost::system::system_error ("open", "bind") when the socket cannot be set up; nothing is
    // left open then.
    DiscoveryServer(std::string replyText, const boost::asio::ip::address& address, std::uint16_t port);

    // Closes the socket: nothing is sent once it has returned. Never waits for the event loop.
    virtual ~DiscoveryServer();

    DiscoveryServer(const DiscoveryServer&) = delete;
    DiscoveryServer& operator=(const DiscoveryServer&) = delete;

private:
    // The socket, buffers and reply text live in a state object that the pending receive or send
    // co-owns, so a completion that runs after the responder was deleted still finds valid memory.
    class State;
    std::shared_ptr<State> state_;
};

}  // namespace vorlix::nw
