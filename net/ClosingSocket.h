// The last part of a connection's life: closing its socket without dropping what was written.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace vorlix::nw {

// How long a connection whose handle has gone may go on writing, and how long its socket then
// waits for the peer to end its side before it is closed: a peer that reads gets everything
// written, one that never reads holds the socket no longer than this.
inline constexpr std::chrono::seconds closingTime{10};

// Shuts the socket down for sending (the peer gets the end of the stream after the last byte
// written), reads and drops what the peer still sends, and closes the socket once the peer has
// ended its side too, or abortively after closingTime. Reading on meanwhile matters: a socket
// closed with unread input resets the connection, which discards what is still on its way.
// The socket must be open and bound to the library's loop; the last stop of the library closes
// a socket still waiting at once. Never throws; without memory the socket is closed at once.
void closeGracefully(boost::asio::ip::tcp::socket socket) noexcept;

}  // namespace vorlix::nw
