// How many closed connections' sockets may wait for their peers at once.
#include "ClosingSocket.h"

#include "ConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

using namespace nwtest;

namespace {

using boost::asio::ip::tcp;

// A socket handed to closeGracefully with more written than its peer has taken.
struct Unread {
    RawPeer peer;
    int fd = -1;
    std::size_t written = 0;

    bool open() const { return connectedTo(fd, peer); }
};

// Connects a peer that never reads, fills both sides' buffers, and closes our end gracefully.
Unread closedWithUnreadBytes(tcp::acceptor& acceptor) {
    const int small = 4096;
    Unread unread{RawPeer(::socket(AF_INET, SOCK_STREAM, 0))};
    ::setsockopt(unread.peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(acceptor.local_endpoint().port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(unread.peer.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("peer could not connect");

    tcp::socket socket(*ioService);
    acceptor.accept(socket);
    socket.set_option(boost::asio::socket_base::send_buffer_size(small));
    unread.fd = socket.native_handle();
    const std::vector<std::uint8_t> bytes(small);
    // Full once the system takes no more: what it holds then is not acknowledged yet.
    for (ssize_t n; (n = ::send(unread.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
        unread.written += static_cast<std::size_t>(n);
    closeGracefully(std::move(socket));
    return unread;
}

class ClosingSockets : public LibraryFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        LibraryFixture::SetUp();
    }
    void TearDown() override {
        LibraryFixture::TearDown();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }

    rlimit saved{};
};

}  // namespace

TEST_F(ClosingSockets, AtMostTheLimitWaitForPeersThatDoNotReadAndTheLongestWaitingIsClosedFirst) {
    // A low descriptor limit gives a small bound that the test can exceed.
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::size_t limit = closingSocketLimit();
    EXPECT_EQ(limit, std::max<std::size_t>(16, low.rlim_cur / 4));
    const std::size_t beyond = 8;
    const std::size_t count = limit + beyond;
    tcp::acceptor acceptor(*ioService, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    ASSERT_LT(static_cast<std::size_t>(openFileCount()) + 2 * count, low.rlim_cur) << "too many files open already";

    std::vector<Unread> sockets;
    for (std::size_t i = 0; i < count; ++i) {
        sockets.push_back(closedWithUnreadBytes(acceptor));
        ASSERT_GT(sockets.back().written, 0u);
        std::size_t waiting = 0;
        for (const Unread& s : sockets)
            waiting += s.open() ? 1 : 0;
        EXPECT_EQ(waiting, std::min(i + 1, limit)) << "after " << i + 1 << " sockets";
    }
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(sockets[i].open(), i >= beyond) << "socket " << i;

    // Closed at once, the oldest still deliver what they held, followed by the end of the stream.
    for (std::size_t i = 0; i < beyond; ++i) {
        std::size_t received = 0;
        EXPECT_EQ(readToTheEnd(sockets[i].peer.fd(), received), StreamEnd::orderly) << "socket " << i;
        EXPECT_EQ(received, sockets[i].written) << "socket " << i;
    }
}
