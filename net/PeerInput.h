// What the system knows of the bytes that a TCP socket's peer sends.
#pragma once

namespace vorlix::nw {

// The peer has stopped sending: nothing that it sent waits to be read, and it has either never
// sent anything or sent nothing for a retransmission time-out of the socket, by which whatever
// its system still held for us (held back while our side read nothing, say) would have come.
// False when the system cannot tell.
bool peerHasStoppedSending(int socket) noexcept;

}  // namespace vorlix::nw
