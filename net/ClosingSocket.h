// The last part of a connection's life: closing its socket without dropping what was written.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>

namespace vorlix::nw {

// How long a connection whose handle has gone may go on writing, and how long its socket then
// waits for the peer to take what was written and to stop sending before it is closed: a peer
// that reads gets everything written, one that never reads (or never stops) holds the socket no
// longer than this.
inline constexpr std::chrono::seconds closingTime{10};

// Closes the socket once nothing of ours is left to deliver (every byte written has been
// acknowledged by the peer) and the peer has stopped sending (peerHasStoppedSending). A socket in
// that state already is closed at once; otherwise it is shut down for sending (the peer gets the
// end of the stream after the last byte written), the peer's bytes are read and dropped, and it
// is closed once it is in that state, or the peer has ended its side, or abortively after
// closingTime. Reading on meanwhile matters: a socket closed with unread input, or that input
// still comes to, resets the connection, which discards what is still on its way; so every
// close but the abortive one first drops the input already waiting. At most closingSocketLimit()
// sockets wait at once; a further one closes the one waiting longest at once (the system still
// delivers what it holds, unless the peer sends more). The socket must be open and bound to the
// library's loop; the last stop of the library closes a socket still waiting at once. Never
// throws; without memory the socket is closed at once.
void closeGracefully(boost::asio::ip::tcp::socket socket) noexcept;

// The most sockets that wait at once: a quarter of the soft limit on open descriptors as it
// stands, and at least 16.
std::size_t closingSocketLimit() noexcept;

}  // namespace vorlix::nw
