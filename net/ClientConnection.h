// The client side: connecting to a server from an address text, and the connection that results.
#pragma once

#include "Connection.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

namespace vorlix::nw {

// A connection made by clientConnect. It adds nothing: every internal request that reaches it is
// refused with "Unknown command".
class ClientConnection : public Connection {
public:
    // Throws a system error naming "set_option" (from Connection); the socket is closed then.
    explicit ClientConnection(boost::asio::ip::tcp::socket connectedSocket) : Connection(std::move(connectedSocket)) {}
};

// Connects to "host", "host:service" or ":service" and returns the only handle of the new, idle
// connection. The text is split at its first colon and nowhere else (so an IPv6 literal cannot be
// given); an empty host means the loopback addresses, an empty service port 0. The endpoints that
// the resolver gives (IPv4 and IPv6, addresses of configured families only) are tried in its
// order, each blocking the caller until it is accepted or refused. Throws std::runtime_error when
// the library is not started and boost::system::system_error ("resolve", "connect", "set_option")
// otherwise; nothing is left open then.
std::unique_ptr<ConnectionHandle> clientConnect(const std::string& address);

}  // namespace vorlix::nw
