// The discovery responder as an application and a peer on the network see it: made and deleted
// through the exported functions only, queried from raw UDP sockets over loopback.
#include "Waiting.h"
#include "vorlix_nw.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;

const std::string marker = "Vorlix#?";

// Long enough for a loaded machine under a sanitizer; a reply that comes returns at once.
constexpr milliseconds replyTimeout{5000};
// How long "no reply" is watched for, once a later query's reply has shown that the responder got
// past the datagram in question.
constexpr milliseconds silence{50};

struct Datagram {
    std::string payload;
    in_addr_t sourceAddress;  // network order
    std::uint16_t sourcePort;
};

sockaddr_in ipv4(in_addr_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

// A raw UDP socket bound to 127.0.0.1 at a port of the system's choosing.
class Peer {
public:
    Peer() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        if (fd_ < 0)
            throw std::runtime_error("socket");
        sockaddr_in local = ipv4(htonl(INADDR_LOOPBACK), 0);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("bind");
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    void sendTo(std::uint16_t port, const std::string& payload, in_addr_t address = htonl(INADDR_LOOPBACK)) {
        const sockaddr_in to = ipv4(address, port);
        ASSERT_EQ(::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(payload.size()))
            << std::strerror(errno);
    }

    // The next datagram that arrives within timeout, if any.
    std::optional<Datagram> receive(milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return std::nullopt;
        std::vector<char> buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return std::nullopt;
        return Datagram{std::string(buffer.data(), static_cast<std::size_t>(n)), from.sin_addr.s_addr,
                        ntohs(from.sin_port)};
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A UDP port that was free a moment ago.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = ipv4(htonl(INADDR_ANY), 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

using nettest::openFileCount;

vorlix_nw_discovery_server* const untouched = reinterpret_cast<vorlix_nw_discovery_server*>(0x5a5a5a5a);

class DiscoveryServer : public testing::Test {
protected:
    void SetUp() override { vorlix_nw_init(); }

    void TearDown() override {
        for (vorlix_nw_discovery_server* responder : responders_)
            EXPECT_EQ(vorlix_nw_discovery_server_delete(responder), VORLIX_NW_STATUS_OK);
        vorlix_nw_fini();
    }

    // Starts a responder on a free port, kept until the end of the test; tries another port when
    // a parallel test took the chosen one meanwhile.
    std::uint16_t start(const char* name) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::uint16_t port = freePort();
            vorlix_nw_discovery_server* responder = nullptr;
            if (vorlix_nw_discovery_server_new(&responder, name, port) == VORLIX_NW_STATUS_OK) {
                responders_.push_back(responder);
                return port;
            }
        }
        ADD_FAILURE() << "no free port could be bound";
        return 0;
    }

    // Releases the responder that start() made last, for a test that deletes it itself.
    vorlix_nw_discovery_server* takeLast() {
        vorlix_nw_discovery_server* responder = responders_.back();
        responders_.pop_back();
        return responder;
    }

    std::vector<vorlix_nw_discovery_server*> responders_;
};

TEST_F(DiscoveryServer, AnExactQueryGetsOneReplyOfTheCopiedNameFromTheRespondersPortToTheQuerysSource) {
    char name[] = "HX730 bench 3";
    const std::uint16_t port = start(name);
    std::memset(name, '#', sizeof name - 1);  // the responder keeps its own copy
    Peer asking, bystander;

    asking.sendTo(port, marker);
    const auto reply = asking.receive(replyTimeout);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, "HX730 bench 3");  // exactly the name's bytes, no NUL
    EXPECT_EQ(reply->sourcePort, port);
    EXPECT_EQ(reply->sourceAddress, htonl(INADDR_LOOPBACK));

    // A second peer's query is answered to that peer, and the first one hears nothing more.
    bystander.sendTo(port, marker);
    ASSERT_TRUE(bystander.receive(replyTimeout));
    EXPECT_FALSE(asking.receive(silence));
    EXPECT_FALSE(bystander.receive(silence));
}

TEST_F(DiscoveryServer, OnlyTheExactMarkerIsAnsweredAndListeningGoesOnAfterEveryOtherDatagram) {
    struct Case {
        std::string what;
        std::string payload;
    };
    std::vector<Case> cases = {
        {"the marker and a NUL", marker + '\0'},
        {"the marker twice (16 bytes)", marker + marker},
        {"17 bytes beginning with the marker", marker + "123456789"},
        {"1000 bytes beginning with the marker", marker + std::string(992, 'x')},
        {"the first 7 bytes of the marker", marker.substr(0, 7)},
        {"an empty datagram", ""},
        {"8 bytes with the wrong case", "vorlix#?"},
        {"8 bytes with the last byte changed", "Vorlix#!"},
    };
    for (std::size_t extra = 1; extra <= 8; ++extra)
        cases.push_back({"the marker and " + std::to_string(extra) + " more bytes", marker + std::string(extra, '?')});

    const std::uint16_t port = start("responder");
    Peer sender, witness;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sender.sendTo(port, c.payload);
        // Queries are handled in order, so once the witness is answered the datagram before it
        // has been dealt with.
        witness.sendTo(port, marker);
        const auto reply = witness.receive(replyTimeout);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->payload, "responder");
        EXPECT_FALSE(sender.receive(silence));
    }
}

TEST_F(DiscoveryServer, AnEmptyNameIsAnsweredWithAnEmptyDatagram) {
    const std::uint16_t port = start("");
    Peer peer;
    peer.sendTo(port, marker);
    const auto reply = peer.receive(replyTimeout);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, "");
    EXPECT_EQ(reply->sourcePort, port);
}

TEST_F(DiscoveryServer, QueriesArrivingWhileAReplyIsSentAreAllAnsweredOneEach) {
    const std::uint16_t port = start("busy");
    constexpr int peerCount = 4;
    constexpr int queriesEach = 16;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < peerCount; ++i)
        peers.push_back(std::make_unique<Peer>());

    for (int q = 0; q < queriesEach; ++q)
        for (auto& peer : peers)
            peer->sendTo(port, marker);

    for (auto& peer : peers) {
        for (int q = 0; q < queriesEach; ++q) {
            const auto reply = peer->receive(replyTimeout);
            ASSERT_TRUE(reply) << "reply " << q << " of " << queriesEach;
            EXPECT_EQ(reply->payload, "busy");
        }
    }
    for (auto& peer : peers)
        EXPECT_FALSE(peer->receive(silence));
}

TEST_F(DiscoveryServer, ABroadcastQueryIsAnsweredByUnicastToItsSender) {
    const std::uint16_t port = start("everywhere");
    Peer peer;  // bound to 127.0.0.1 alone, so it hears only datagrams addressed to it
    const int on = 1;
    ASSERT_EQ(::setsockopt(peer.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    const sockaddr_in to = ipv4(inet_addr("127.255.255.255"), port);
    if (::sendto(peer.fd(), marker.data(), marker.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(marker.size()))
        GTEST_SKIP() << "this machine cannot broadcast on loopback: " << std::strerror(errno);
    const auto reply = peer.receive(replyTimeout);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, "everywhere");
    EXPECT_EQ(reply->sourcePort, port);
}

TEST_F(DiscoveryServer, ASecondResponderCannotTakeAHeldPortUntilTheFirstIsDeleted) {
    const std::uint16_t port = start("first");
    const int filesBefore = openFileCount();

    vorlix_nw_discovery_server* second = untouched;
    EXPECT_EQ(vorlix_nw_discovery_server_new(&second, "second", port), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(second, untouched);
    EXPECT_EQ(openFileCount(), filesBefore) << "the failed socket was left open";

    // The first one still answers, and once it is deleted the port is free at once.
    Peer peer;
    peer.sendTo(port, marker);
    const auto before = peer.receive(replyTimeout);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->payload, "first");

    ASSERT_EQ(vorlix_nw_discovery_server_delete(takeLast()), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_discovery_server_new(&second, "second", port), VORLIX_NW_STATUS_OK);
    responders_.push_back(second);

    peer.sendTo(port, marker);
    const auto after = peer.receive(replyTimeout);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->payload, "second");
}

TEST_F(DiscoveryServer, CreationReportsNullArgumentsAndAcceptsPortZero) {
    EXPECT_EQ(vorlix_nw_discovery_server_new(nullptr, "name", 0), VORLIX_NW_STATUS_NULL_ARGUMENT);

    vorlix_nw_discovery_server* out = untouched;
    EXPECT_EQ(vorlix_nw_discovery_server_new(&out, nullptr, freePort()), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, untouched);

    EXPECT_EQ(vorlix_nw_discovery_server_delete(nullptr), VORLIX_NW_STATUS_NULL_OBJECT);

    // Port 0 takes a port of the system's choosing.
    ASSERT_EQ(vorlix_nw_discovery_server_new(&out, "anywhere", 0), VORLIX_NW_STATUS_OK);
    EXPECT_NE(out, untouched);
    EXPECT_EQ(vorlix_nw_discovery_server_delete(out), VORLIX_NW_STATUS_OK);
}

TEST(DiscoveryServerWithoutLibrary, CreationFailsBeforeInitAndAfterTheLastFini) {
    const std::uint16_t port = freePort();
    vorlix_nw_discovery_server* out = untouched;
    EXPECT_EQ(vorlix_nw_discovery_server_new(&out, "early", port), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(vorlix_nw_discovery_server_new(nullptr, "early", port), VORLIX_NW_STATUS_NULL_ARGUMENT);

    vorlix_nw_init();
    vorlix_nw_fini();
    EXPECT_EQ(vorlix_nw_discovery_server_new(&out, "late", port), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, untouched);
}

TEST_F(DiscoveryServer, DeletingWhileAReceiveIsPendingFreesThePortAtOnce) {
    const std::uint16_t port = start("short-lived");
    ASSERT_EQ(vorlix_nw_discovery_server_delete(takeLast()), VORLIX_NW_STATUS_OK);
    for (int i = 0; i < 50; ++i) {
        vorlix_nw_discovery_server* responder = nullptr;
        ASSERT_EQ(vorlix_nw_discovery_server_new(&responder, "short-lived", port), VORLIX_NW_STATUS_OK) << i;
        ASSERT_EQ(vorlix_nw_discovery_server_delete(responder), VORLIX_NW_STATUS_OK);
    }
    // Nobody listens on the port any more.
    Peer peer;
    peer.sendTo(port, marker);
    EXPECT_FALSE(peer.receive(silence));
}

TEST_F(DiscoveryServer, DeletingRightAfterAQueryOrAmidRepliesIsSafeAndClosesThePort) {
    // Each round deletes the responder at a different point of its cycle: with the query on its
    // way in, just after the reply arrived (the next receive being armed), and in the middle of a
    // burst of replies. The sanitizers watch the completions that run after the deletion; the
    // immediate re-creation on the same port shows that the deletion closed the socket.
    const std::uint16_t port = start("cycle");
    ASSERT_EQ(vorlix_nw_discovery_server_delete(takeLast()), VORLIX_NW_STATUS_OK);
    Peer peer;
    int sent = 0;
    int received = 0;
    for (int round = 0; round < 60; ++round) {
        vorlix_nw_discovery_server* responder = nullptr;
        ASSERT_EQ(vorlix_nw_discovery_server_new(&responder, "cycle", port), VORLIX_NW_STATUS_OK) << round;
        switch (round % 3) {
        case 0:
            peer.sendTo(port, marker);
            ++sent;
            break;
        case 1:
            peer.sendTo(port, marker);
            ++sent;
            ASSERT_TRUE(peer.receive(replyTimeout));
            ++received;
            break;
        case 2:
            for (int q = 0; q < 20; ++q)
                peer.sendTo(port, marker);
            sent += 20;
            ASSERT_TRUE(peer.receive(replyTimeout));
            ++received;
            break;
        }
        ASSERT_EQ(vorlix_nw_discovery_server_delete(responder), VORLIX_NW_STATUS_OK);
    }
    while (auto reply = peer.receive(silence)) {
        EXPECT_EQ(reply->payload, "cycle");
        ++received;
    }
    EXPECT_LE(received, sent);

    peer.sendTo(port, marker);
    EXPECT_FALSE(peer.receive(silence));
}

}  // namespace

namespace {

// The descriptor of this process's UDP socket bound to port, or -1.
int udpSocketOnPort(std::uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

}  // namespace

TEST_F(DiscoveryServer, AFailedReceiveDoesNotEndTheResponder) {
    // A receive error is made real: the responder's socket is asked to report ICMP errors, and a
    // datagram sent from it to a closed port brings back "connection refused", which its pending
    // receive then gets.
    const std::uint16_t port = start("still here");
    const int responderFd = udpSocketOnPort(port);
    ASSERT_GE(responderFd, 0);
    const int on = 1;
    ASSERT_EQ(::setsockopt(responderFd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0) << std::strerror(errno);
    const sockaddr_in closed = ipv4(htonl(INADDR_LOOPBACK), freePort());
    ASSERT_EQ(::sendto(responderFd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&closed), sizeof closed), 1);

    // Whichever of the two queries the error comes before, the one after it must be answered too.
    Peer asking;
    for (int query = 0; query < 2; ++query) {
        SCOPED_TRACE("query " + std::to_string(query));
        asking.sendTo(port, marker);
        const auto reply = asking.receive(replyTimeout);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->payload, "still here");
    }
}
