// The TCP server: listens on one numeric address and port and hands every accepted peer to the
// application as a new ServerConnection, which answers the ping and name commands itself.
#pragma once

#include "Connection.h"
#include "Message.h"
#include "vorlix_nw.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vorlix::nw {

using NewConnectionCallback = vorlix_nw_new_connection_callback;

inline constexpr std::uint32_t pingCommand = VORLIX_NW_COMMAND_PING;
inline constexpr std::uint32_t serverNameCommand = VORLIX_NW_COMMAND_SERVER_NAME;

// The address a server listens on: the text as a numeric IPv6 address (a scope in the text is
// kept), else as a numeric IPv4 address; host names are not taken. Throws a system error naming
// "address" when neither fits.
boost::asio::ip::address serverAddress(const std::string& text);

// A connection made by a server. It copies the server's name when the peer is accepted and keeps
// no reference to the server, so the two may be deleted in any order.
class ServerConnection : public Connection {
public:
    // Throws a system error naming "set_option" (from Connection); the socket is closed then.
    ServerConnection(std::string serverName, boost::asio::ip::tcp::socket acceptedSocket);

    // Command 0 gets an empty response and 1 the server's name, whatever the message's type;
    // every other command is refused with "Unknown command".
    std::unique_ptr<Message> handleRequest(const Message& message) override;

private:
    const std::string name;
};

class Server {
public:
    // Opens, binds and listens (reuse-address on, the system's largest backlog; for an IPv6
    // address also IPv4 peers where the system has dual-stack sockets). Throws std::runtime_error
    // when the library is not started and boost::system::system_error ("open", "set_option",
    // "bind", "listen") when the acceptor cannot be set up; nothing is left open then.
    Server(std::string name, const boost::asio::ip::address& address, std::uint16_t port);

    // Closes the listening socket, so that the port can be taken again at once, and cancels the
    // pending accept. Waits for a callback running on another thread to return, never for the
    // event loop, and may run inside the server's own callback; once it has returned the server
    // calls nothing and touches nothing of the application's. The one exception: a deletion
    // that would close a ring of deletions waiting for each other's callbacks does not wait.
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Arms one accept unless one is pending or a peer is being handed out (that re-arms by itself).
    // From then on the server accepts until it is deleted: an accept error arms the next accept.
    void start();

    // The callback and its data are replaced as one pair; the next peer accepted sees the new pair.
    void setNewConnectionCallback(NewConnectionCallback callback, void* data);

private:
    // Everything an accept in flight uses lives in a state object that the accept co-owns, so a
    // completion that runs after the server was deleted still finds valid memory.
    class State;
    std::shared_ptr<State> state_;
};

}  // namespace vorlix::nw
