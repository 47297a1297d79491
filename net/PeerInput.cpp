// In a unit of its own: the kernel's record of a TCP socket (linux/tcp.h), which tells how many
// bytes the peer has sent, cannot share a unit with the C library's shorter one, which Boost.Asio
// includes.
#include "PeerInput.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace vorlix::nw {

bool peerHasStoppedSending(int socket) noexcept {
    int waiting = 0;
    if (::ioctl(socket, SIOCINQ, &waiting) != 0 || waiting != 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    // An older system's record may end before the count of bytes received.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    return info.tcpi_bytes_received == 0 || std::uint64_t{info.tcpi_last_data_recv} * 1000 >= info.tcpi_rto;
}

}  // namespace vorlix::nw
