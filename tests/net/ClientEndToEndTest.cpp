// The client family end to end: address texts connect to the servers they name, over loopback,
// through the exported interface only.
#include "EndToEndSupport.h"

#include <netdb.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

// What the caller's handle held before a call that must replace it.
vorlix_nw_connection* const stale = reinterpret_cast<vorlix_nw_connection*>(0x5a5a5a5a);

// The name of the server that the client reached.
std::string nameSeenBy(Peer& client) {
    MessagePtr answer = client.ask(newRequest(1));
    return answer == nullptr ? "(no answer)" : dataOf(answer.get());
}

class ClientConnect : public EndToEnd {
protected:
    // Connects to address and expects to reach the server named expected.
    void expectReaches(const std::string& address, const std::string& expected) {
        SCOPED_TRACE("address \"" + address + "\"");
        Peer* client = connect(address);
        ASSERT_NE(client, nullptr);
        // The new connection is idle until both of its callbacks are set.
        EXPECT_EQ(vorlix_nw_connection_start(client->handle()), VORLIX_NW_STATUS_CALLBACKS_NOT_SET);
        client->start();
        EXPECT_EQ(nameSeenBy(*client), expected);
    }
};

TEST_F(ClientConnect, AHostAndAPortOrAPortAloneReachTheServerOnThatPort) {
    // IPv4 only: where the resolver gives the IPv6 loopback first, that attempt is refused and the
    // next address is tried.
    TestServer& s = server("on a free port");
    ASSERT_TRUE(s.ok());
    s.listen();
    const std::string port = std::to_string(s.port());
    for (const std::string& address : {"127.0.0.1:" + port, "localhost:" + port, ":" + port})
        expectReaches(address, "on a free port");
}

TEST_F(ClientConnect, WithoutAPortTheDefaultIsTakenAndAServiceNameGivesItsPort) {
    const servent* x11 = ::getservbyname("x11", "tcp");
    ASSERT_NE(x11, nullptr) << "the system's service list does not know x11";
    const std::uint16_t x11Port = ntohs(static_cast<std::uint16_t>(x11->s_port));

    TestServer& byDefault = server("on 5450", 5450);
    TestServer& byService = server("on the x11 port", x11Port);
    if (!byDefault.ok() || !byService.ok())
        GTEST_SKIP() << "port 5450 or " << x11Port << " is taken on this machine";
    byDefault.listen();
    byService.listen();

    expectReaches("localhost", "on 5450");
    expectReaches("127.0.0.1", "on 5450");
    expectReaches("", "on 5450");  // no host: the loopback addresses
    expectReaches("localhost:x11", "on the x11 port");
    const std::string x11PortText = std::to_string(x11Port);
    expectReaches(":" + x11PortText, "on the x11 port");
}

TEST_F(ClientConnect, TextsThatCannotConnectFailAndStoreNull) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    s.listen();
    const std::string port = std::to_string(s.port());
    const std::string closedPort = std::to_string(freeTcpPort());

    struct Case {
        const char* what;
        std::string address;
    };
    const Case failures[] = {
        {"an empty service after the colon is port 0", "localhost:"},
        {"no host and no service", ":"},
        {"a second colon stays in the service", "localhost:" + port + ":90"},
        {"an IPv6 literal is cut at its first colon", "::1"},
        {"an IPv6 literal in brackets with a port", "[::1]:" + port},
        {"a service the system does not know", "localhost:no-such-service"},
        {"nothing listens on the port (refused at once)", "127.0.0.1:" + closedPort},
    };
    const int filesBefore = openFileCount();
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        vorlix_nw_connection* out = stale;
        EXPECT_EQ(vorlix_nw_client_connect(&out, c.address.c_str()), VORLIX_NW_STATUS_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(openFileCount(), filesBefore) << "a socket was left open";
    }

    vorlix_nw_connection* out = stale;
    EXPECT_EQ(vorlix_nw_client_connect(&out, nullptr), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vorlix_nw_client_connect(nullptr, s.address().c_str()), VORLIX_NW_STATUS_NULL_ARGUMENT);
    // None of these reached the server.
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(s.peerCount(), 0u);
}

TEST(ClientConnectWithoutLibrary, FailsAndStoresNullBeforeInitAndAfterTheLastFini) {
    vorlix_nw_connection* out = stale;
    EXPECT_EQ(vorlix_nw_client_connect(&out, "127.0.0.1:1"), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vorlix_nw_client_connect(nullptr, "127.0.0.1:1"), VORLIX_NW_STATUS_NULL_ARGUMENT);
    vorlix_nw_init();
    vorlix_nw_fini();
    out = stale;
    EXPECT_EQ(vorlix_nw_client_connect(&out, "127.0.0.1:1"), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace e2e
