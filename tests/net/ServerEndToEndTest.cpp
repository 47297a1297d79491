// The server family end to end: a server and its clients in one process over loopback, through
// the exported interface only.
#include "EndToEndSupport.h"

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

vorlix_nw_server* const untouched = reinterpret_cast<vorlix_nw_server*>(0x5a5a5a5a);

// Sends request from asker and checks that the answer is a response to it, as the library makes
// one, with this command, error code (0: a plain response) and data.
void expectAnswer(Peer& asker, MessagePtr request, std::uint32_t command, std::uint16_t errorCode,
                  const std::string& data) {
    const std::uint32_t id = requestIdOf(request.get());
    MessagePtr answer = asker.ask(std::move(request));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(typeOf(answer.get()), responseType);
    EXPECT_EQ(commandOf(answer.get()), command);
    EXPECT_EQ(requestIdOf(answer.get()), id);
    EXPECT_EQ(isError(answer.get()), errorCode != 0);
    EXPECT_EQ(errorCodeOf(answer.get()), errorCode);
    EXPECT_EQ(priorityOf(answer.get()), VORLIX_NW_PRIORITY_NORMAL);
    EXPECT_EQ(dataOf(answer.get()), data);  // exactly these bytes, no NUL
}

// Asks for the server's name and checks the answer.
void expectName(Peer& asker, const std::string& name) {
    expectAnswer(asker, newRequest(VORLIX_NW_COMMAND_SERVER_NAME), VORLIX_NW_COMMAND_SERVER_NAME, 0, name);
}

TEST_F(EndToEnd, PingIsAnsweredEmptyAndNameWithTheServersNameWhateverTheMessagesData) {
    for (const std::string name : {"", "HX730 bench 3"}) {
        SCOPED_TRACE("server name \"" + name + "\"");
        TestServer& s = server(name);
        ASSERT_TRUE(s.ok());
        s.listen();
        Peer* client = connectAndStart(s.address());
        ASSERT_NE(client, nullptr);

        expectAnswer(*client, newRequest(VORLIX_NW_COMMAND_PING, "data that the ping ignores"), VORLIX_NW_COMMAND_PING,
                     0, "");
        expectName(*client, name);
        // The server answers by command alone: an event asking for the name gets the name too,
        // as a response carrying the event's id 0, which completes a wait on that id.
        expectAnswer(*client, newEvent(VORLIX_NW_COMMAND_SERVER_NAME, "x"), VORLIX_NW_COMMAND_SERVER_NAME, 0, name);
    }
}

TEST_F(EndToEnd, OtherLibraryCommandsAreRefusedWithUnknownCommand) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    s.listen();
    Peer* client = connectAndStart(s.address());
    ASSERT_NE(client, nullptr);
    for (const std::uint32_t command : {2u, 3u, 255u}) {
        SCOPED_TRACE(command);
        expectAnswer(*client, newRequest(command, "payload"), command, VORLIX_NW_ERROR_UNKNOWN_COMMAND,
                     "Unknown command");
    }
}

TEST_F(EndToEnd, ApplicationRequestsAreAnsweredFromTheServersCallbackAndReachTheirWaitingClients) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    // The application's answer: the same command and id, the data reversed.
    s.respondWith([](Peer& peer, MessagePtr request) {
        std::string data = dataOf(request.get());
        data.assign(data.rbegin(), data.rend());
        vorlix_nw_message* response = nullptr;
        ASSERT_EQ(vorlix_nw_message_new_response(&response, requestIdOf(request.get()), commandOf(request.get()),
                                                 static_cast<std::uint32_t>(data.size()), data.data()),
                  VORLIX_NW_STATUS_OK);
        peer.send(MessagePtr(response));
    });
    s.listen();

    // Two clients, each with two threads waiting at the same time.
    constexpr int clientCount = 2;
    constexpr int threadsEach = 2;
    constexpr int requestsEach = 25;
    std::vector<Peer*> clients;
    for (int c = 0; c < clientCount; ++c) {
        clients.push_back(connectAndStart(s.address()));
        ASSERT_NE(clients.back(), nullptr);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (Peer* client : clients)
        for (int t = 0; t < threadsEach; ++t)
            threads.emplace_back([&, client, t] {
                for (int i = 0; i < requestsEach; ++i) {
                    const std::string text = "request " + std::to_string(t) + "." + std::to_string(i);
                    MessagePtr answer = client->ask(newRequest(256 + t, text));
                    if (answer == nullptr || commandOf(answer.get()) != 256u + t ||
                        dataOf(answer.get()) != std::string(text.rbegin(), text.rend()))
                        ++wrong;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(EndToEnd, TheServersLibraryRequestsToAClientGetTheErrorResponse) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    s.listen();
    Peer* client = connectAndStart(s.address());
    ASSERT_NE(client, nullptr);
    Peer* serverSide = s.peer(0);
    ASSERT_NE(serverSide, nullptr);
    // A client answers no library command, ping and name included.
    for (const std::uint32_t command : {0u, 1u, 2u, 255u}) {
        SCOPED_TRACE(command);
        expectAnswer(*serverSide, newRequest(command), command, VORLIX_NW_ERROR_UNKNOWN_COMMAND, "Unknown command");
    }
    EXPECT_EQ(client->messageCount(), 0u);
}

TEST_F(EndToEnd, ThePeerReceivesWaitingMessagesByPriorityWithTheirPriorities) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    s.startPeers(false);
    s.listen();
    Peer* client = connect(s.address());
    ASSERT_NE(client, nullptr);
    Peer* serverSide = s.peer(0);
    ASSERT_NE(serverSide, nullptr);

    // The server side reads nothing yet, so the first message, larger than what the sockets can
    // buffer, stays in its write while the others are queued behind it.
    struct Sent {
        std::uint32_t command;
        int priority;
        std::size_t size;
    };
    const std::vector<Sent> sent = {
        {300, 2, 32u << 20}, {301, 0, 10}, {302, 1, 0}, {303, 3, 5}, {304, 0, 1}, {305, 2, 7}, {306, 1, 3},
    };
    for (const Sent& m : sent) {
        MessagePtr event = newEvent(m.command, std::string(m.size, 'p'));
        ASSERT_EQ(vorlix_nw_message_set_priority(event.get(), m.priority), VORLIX_NW_STATUS_OK);
        client->send(std::move(event));
    }
    std::uint32_t waiting = 0;
    ASSERT_EQ(vorlix_nw_connection_get_queue_status(client->handle(), &waiting, nullptr), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(waiting, sent.size()) << "the first message was written before the others were queued";

    serverSide->start();
    ASSERT_TRUE(serverSide->waitForMessages(sent.size()));
    // Priority 0 first, then 1, then 2 and 3 together in order of sending; the first was already
    // being written.
    const std::vector<std::uint32_t> expectedOrder = {300, 301, 304, 302, 306, 303, 305};
    std::vector<std::uint32_t> order;
    for (auto& message : serverSide->messages()) {
        order.push_back(commandOf(message.get()));
        for (const Sent& m : sent)
            if (m.command == commandOf(message.get())) {
                EXPECT_EQ(priorityOf(message.get()), m.priority) << m.command;
                EXPECT_EQ(dataOf(message.get()).size(), m.size) << m.command;
            }
    }
    EXPECT_EQ(order, expectedOrder);
}

TEST_F(EndToEnd, ALostPeerIsReportedOnceOnTheOtherSide) {
    for (const bool clientLeaves : {true, false}) {
        SCOPED_TRACE(clientLeaves ? "the client deletes its connection" : "the server deletes its connection");
        TestServer& s = server();
        ASSERT_TRUE(s.ok());
        s.listen();
        Peer* client = connectAndStart(s.address());
        ASSERT_NE(client, nullptr);
        Peer* serverSide = s.peer(0);
        ASSERT_NE(serverSide, nullptr);
        // Both ends work before one goes.
        ASSERT_NE(client->ask(newRequest(0)), nullptr);

        Peer& leaving = clientLeaves ? *client : *serverSide;
        Peer& staying = clientLeaves ? *serverSide : *client;
        leaving.leave();
        ASSERT_TRUE(staying.waitForLoss());
        std::this_thread::sleep_for(quiet);
        EXPECT_EQ(staying.lostCount(), 1);
        EXPECT_EQ(leaving.lostCount(), 0);
    }
}

TEST_F(EndToEnd, PeersAreDroppedWhileNoCallbackIsSetAndHandedOutOnceOneIs) {
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(vorlix_nw_server_start(s.server()), VORLIX_NW_STATUS_OK);
    // Starting again while accepting arms nothing more.
    ASSERT_EQ(vorlix_nw_server_start(s.server()), VORLIX_NW_STATUS_OK);

    for (int i = 0; i < 3; ++i) {
        Peer* dropped = connectAndStart(s.address());
        ASSERT_NE(dropped, nullptr);
        EXPECT_TRUE(dropped->waitForLoss()) << "peer " << i << " was not dropped";
    }

    s.listen();
    for (std::size_t i = 0; i < 3; ++i) {
        Peer* client = connectAndStart(s.address());
        ASSERT_NE(client, nullptr);
        expectName(*client, "test server");
        EXPECT_NE(s.peer(i), nullptr);
    }
    EXPECT_EQ(s.peerCount(), 3u);

    // Clearing the callback drops peers again.
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(s.server(), nullptr, nullptr), VORLIX_NW_STATUS_OK);
    Peer* dropped = connectAndStart(s.address());
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(dropped->waitForLoss());
    EXPECT_EQ(s.peerCount(), 3u);
}

// A raw peer connected to port on 127.0.0.1; -1 when that fails.
int connectedSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Nothing was written to a peer that the application does not keep, so its socket closes at
// once, with the end of the stream and no reset, also when what the peer sent was never read.
TEST_F(EndToEnd, PeersThatTheApplicationDoesNotKeepAreClosedAtOnceWithoutAReset) {
    struct Case {
        const char* name;
        vorlix_nw_new_connection_callback callback;
    };
    const Case cases[] = {
        {"no new-connection callback", nullptr},
        {"a callback that deletes each handle",
         [](void*, vorlix_nw_connection* handle) { vorlix_nw_connection_delete(handle); }},
    };
    constexpr int peers = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer& s = server();
        ASSERT_TRUE(s.ok());
        ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(s.server(), c.callback, nullptr), VORLIX_NW_STATUS_OK);
        const int filesBefore = openFileCount();
        // Connected before accepting starts, so that what every other peer sends waits in its socket.
        std::vector<int> fds;
        for (int i = 0; i < peers; ++i) {
            fds.push_back(connectedSocket(s.port()));
            ASSERT_GE(fds.back(), 0);
            if (i % 2 == 1) {
                ASSERT_EQ(::send(fds.back(), "unread", 6, MSG_NOSIGNAL), 6);
            }
        }
        ASSERT_EQ(vorlix_nw_server_start(s.server()), VORLIX_NW_STATUS_OK);

        for (int i = 0; i < peers; ++i) {
            pollfd p{fds[i], POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, static_cast<int>(promptly.count())), 1) << "peer " << i << " was not closed";
            char byte = 0;
            EXPECT_EQ(::recv(fds[i], &byte, 1, 0), 0) << "peer " << i << ": " << std::strerror(errno);
        }
        // The peers are still connected: the server's sockets are closed, not merely shut down.
        EXPECT_TRUE(eventually([&] { return openFileCount() == filesBefore + peers; }, promptly))
            << openFileCount() - filesBefore - peers << " of the server's sockets are still open";
        for (const int fd : fds)
            ::close(fd);
        s.deleteServer();
        // All closed, the server's port too: the next case counts from there.
        EXPECT_TRUE(eventually([&] { return openFileCount() == filesBefore - 1; }));
    }
}

// The callback deletes its own server, then re-creates one on the same port from inside the same
// callback, and keeps the handle it was given.
struct SelfDeleting {
    vorlix_nw_server* server = nullptr;
    std::uint16_t port = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    vorlix_nw_connection* handle = nullptr;
    vorlix_nw_server* successor = nullptr;
    int deleteStatus = -100;
    int successorStatus = -100;

    void reset() {
        server = successor = nullptr;
        handle = nullptr;
        calls = 0;
        done = false;
        deleteStatus = successorStatus = -100;
    }

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* me = static_cast<SelfDeleting*>(self);
        ++me->calls;
        me->handle = handle;
        me->deleteStatus = vorlix_nw_server_delete(me->server);
        me->successorStatus = vorlix_nw_server_new_ipv4(&me->successor, "successor", "127.0.0.1", me->port);
        me->done = true;
    }
};

TEST_F(EndToEnd, AServerDeletedFromItsOwnCallbackKeepsTheHandleAndAcceptsNoMore) {
    // Outlives the library's threads whatever happens in the test.
    static SelfDeleting self;
    self.reset();
    for (int attempt = 0; attempt < 20 && self.server == nullptr; ++attempt) {
        self.port = freeTcpPort();
        if (vorlix_nw_server_new_ipv4(&self.server, "self-deleting", "127.0.0.1", self.port) != VORLIX_NW_STATUS_OK)
            self.server = nullptr;
    }
    ASSERT_NE(self.server, nullptr);
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(self.server, &SelfDeleting::onNewConnection, &self),
              VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_start(self.server), VORLIX_NW_STATUS_OK);

    const std::string address = "127.0.0.1:" + std::to_string(self.port);
    Peer* client = connectAndStart(address);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(eventually([&] { return self.done.load(); }));
    EXPECT_EQ(self.deleteStatus, VORLIX_NW_STATUS_OK);
    ASSERT_EQ(self.successorStatus, VORLIX_NW_STATUS_OK) << "the port was not free again at once";

    // The handle received by the callback works, with the deleted server's name.
    clients_.push_back(std::make_unique<Peer>(self.handle));
    Peer& serverSide = *clients_.back();
    serverSide.start();
    expectName(*client, "self-deleting");

    // The successor holds the port but was never started: a new client only waits in its
    // backlog, and the deleted server accepts no more.
    ASSERT_NE(connect(address), nullptr);
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(self.calls, 1);

    EXPECT_EQ(vorlix_nw_server_delete(self.successor), VORLIX_NW_STATUS_OK);
    vorlix_nw_connection* refused = nullptr;
    EXPECT_EQ(vorlix_nw_client_connect(&refused, address.c_str()), VORLIX_NW_STATUS_FAILED);
}

TEST_F(EndToEnd, ConnectionsKeepWorkingWithTheirNameAfterTheServerIsDeleted) {
    TestServer& s = server("gone");
    ASSERT_TRUE(s.ok());
    s.listen();
    Peer* client = connectAndStart(s.address());
    ASSERT_NE(client, nullptr);
    Peer* serverSide = s.peer(0);
    ASSERT_NE(serverSide, nullptr);
    s.deleteServer();

    expectName(*client, "gone");
    serverSide->send(newEvent(400, "still here"));
    ASSERT_TRUE(client->waitForMessages(1));
    EXPECT_EQ(dataOf(client->messages()[0].get()), "still here");

    // The port is closed: nothing listens there any more.
    vorlix_nw_connection* refused = nullptr;
    EXPECT_EQ(vorlix_nw_client_connect(&refused, s.address().c_str()), VORLIX_NW_STATUS_FAILED);
}

// Counts the calls of one server's callback; lives until the end of the test.
struct CallCounter {
    std::atomic<int> running{0};
    std::atomic<int> calls{0};

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* counter = static_cast<CallCounter*>(self);
        ++counter->running;
        ++counter->calls;
        vorlix_nw_connection_delete(handle);
        --counter->running;
    }
};

TEST_F(EndToEnd, AServerDeletedAtAnyPointOfAcceptingIsSafeAndItsPortIsFreeAtOnce) {
    // Each round deletes the server at another point: with nothing accepted yet, while peers are
    // connecting, right after one was handed out, and with peers waiting in the backlog. The
    // sanitizers watch the completions that run after the deletion; re-creating the server on
    // the same port at once shows that the deletion closed the listening socket.
    constexpr int rounds = 40;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<CallCounter>> counters;
    vorlix_nw_server* server = newLoopbackServer("cycle", port);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(vorlix_nw_server_delete(server), VORLIX_NW_STATUS_OK);

    const std::string address = "127.0.0.1:" + std::to_string(port);
    // Connects again and again; refused while no server holds the port.
    std::jthread connector([&address](std::stop_token stop) {
        while (!stop.stop_requested()) {
            vorlix_nw_connection* handle = nullptr;
            if (vorlix_nw_client_connect(&handle, address.c_str()) == VORLIX_NW_STATUS_OK)
                vorlix_nw_connection_delete(handle);
        }
    });
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        counters.push_back(std::make_unique<CallCounter>());
        CallCounter& counter = *counters.back();
        if (vorlix_nw_server_new_ipv4(&server, "cycle", "127.0.0.1", port) != VORLIX_NW_STATUS_OK) {
            ADD_FAILURE() << "the port was not free again at once";
            break;
        }
        EXPECT_EQ(vorlix_nw_server_set_new_connection_callback(server, &CallCounter::onNewConnection, &counter),
                  VORLIX_NW_STATUS_OK);
        EXPECT_EQ(vorlix_nw_server_start(server), VORLIX_NW_STATUS_OK);
        switch (round % 4) {
        case 0:
            break;
        case 1:
            std::this_thread::sleep_for(1ms);
            break;
        case 2:
            eventually([&] { return counter.calls > 0; }, 1s);
            break;
        case 3:
            eventually([&] { return counter.calls > 2; }, 1s);
            break;
        }
        EXPECT_EQ(vorlix_nw_server_delete(server), VORLIX_NW_STATUS_OK);
        // The deletion waited for a call under way; from here on the server calls nothing.
        EXPECT_EQ(counter.running, 0);
        const int calls = counter.calls;
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(counter.calls, calls);
    }
}

// A callback that holds on until it is told to go.
struct Blocking {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    bool returned = false;

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* me = static_cast<Blocking*>(self);
        vorlix_nw_connection_delete(handle);
        std::unique_lock lock(me->mutex);
        me->entered = true;
        me->changed.notify_all();
        me->changed.wait_for(lock, patience, [me] { return me->release; });
        me->returned = true;
    }
};

TEST_F(EndToEnd, ADeletionOnAnotherThreadReturnsOnlyAfterTheRunningCallbackHasReturned) {
    static Blocking blocking;
    blocking.entered = blocking.release = blocking.returned = false;
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(s.server(), &Blocking::onNewConnection, &blocking),
              VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_start(s.server()), VORLIX_NW_STATUS_OK);
    ASSERT_NE(connect(s.address()), nullptr);
    {
        std::unique_lock lock(blocking.mutex);
        ASSERT_TRUE(blocking.changed.wait_for(lock, patience, [] { return blocking.entered; }));
    }

    std::atomic<bool> deleted{false};
    bool returnedFirst = false;
    std::thread deleter([&] {
        s.deleteServer();
        std::lock_guard lock(blocking.mutex);
        returnedFirst = blocking.returned;
        deleted = true;
    });
    std::this_thread::sleep_for(quiet);
    EXPECT_FALSE(deleted) << "the deletion did not wait for the running callback";
    {
        std::lock_guard lock(blocking.mutex);
        blocking.release = true;
        blocking.changed.notify_all();
    }
    deleter.join();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(returnedFirst);
}

// Two callbacks, each of which must only ever see its own user data.
struct PairCheck {
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
};
PairCheck first, second;

void onFirst(void* data, vorlix_nw_connection* handle) {
    ++first.calls;
    if (data != &first)
        ++first.mismatches;
    vorlix_nw_connection_delete(handle);
}
void onSecond(void* data, vorlix_nw_connection* handle) {
    ++second.calls;
    if (data != &second)
        ++second.mismatches;
    vorlix_nw_connection_delete(handle);
}

TEST_F(EndToEnd, TheCallbackAndItsDataAreReplacedAndReadAsOnePair) {
    first.calls = first.mismatches = second.calls = second.mismatches = 0;
    TestServer& s = server();
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(s.server(), &onFirst, &first), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_start(s.server()), VORLIX_NW_STATUS_OK);

    std::jthread replacer([&s](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            if (i % 2 == 0)
                vorlix_nw_server_set_new_connection_callback(s.server(), &onSecond, &second);
            else
                vorlix_nw_server_set_new_connection_callback(s.server(), &onFirst, &first);
        }
    });
    constexpr int peers = 200;
    for (int i = 0; i < peers; ++i) {
        vorlix_nw_connection* handle = nullptr;
        ASSERT_EQ(vorlix_nw_client_connect(&handle, s.address().c_str()), VORLIX_NW_STATUS_OK);
        vorlix_nw_connection_delete(handle);
    }
    EXPECT_TRUE(eventually([&] { return first.calls + second.calls == peers; }));
    replacer.request_stop();
    replacer.join();
    EXPECT_EQ(first.mismatches, 0);
    EXPECT_EQ(second.mismatches, 0);
}

TEST_F(EndToEnd, ServersListenOnNumericAddressesOnlyAndFailWithoutLeavingAnythingOpen) {
    TestServer& taken = server("holder");
    ASSERT_TRUE(taken.ok());
    const std::string takenPort = std::to_string(taken.port());
    const int filesBefore = openFileCount();

    struct Case {
        const char* what;
        const char* name;
        const char* address;
        std::uint16_t port;
    };
    const Case failures[] = {
        {"a host name", "n", "localhost", freeTcpPort()},
        {"an empty address", "n", "", freeTcpPort()},
        {"an address with a port", "n", "127.0.0.1:80", freeTcpPort()},
        {"a null address", "n", nullptr, freeTcpPort()},
        {"a null name", nullptr, "127.0.0.1", freeTcpPort()},
        {"a port that a listening server holds", "n", "127.0.0.1", taken.port()},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        vorlix_nw_server* out = untouched;
        EXPECT_EQ(vorlix_nw_server_new_ipv4(&out, c.name, c.address, c.port), VORLIX_NW_STATUS_FAILED);
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(openFileCount(), filesBefore) << "a socket was left open";
    }
    EXPECT_EQ(vorlix_nw_server_new_ipv4(nullptr, "n", "127.0.0.1", 0), VORLIX_NW_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(vorlix_nw_server_set_new_connection_callback(nullptr, nullptr, nullptr), VORLIX_NW_STATUS_NULL_OBJECT);
    EXPECT_EQ(vorlix_nw_server_start(nullptr), VORLIX_NW_STATUS_NULL_OBJECT);
    EXPECT_EQ(vorlix_nw_server_delete(nullptr), VORLIX_NW_STATUS_NULL_OBJECT);

    // Port 0 takes a port of the system's choosing.
    vorlix_nw_server* anywhere = nullptr;
    ASSERT_EQ(vorlix_nw_server_new_ipv4(&anywhere, "n", "127.0.0.1", 0), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_server_delete(anywhere), VORLIX_NW_STATUS_OK);
}

TEST_F(EndToEnd, AnIpv6AddressIsAcceptedAndTheIpv6AnyAddressTakesIpv4PeersToo) {
    TestServer& dual = server("dual", 0, "::");
    if (!dual.ok())
        GTEST_SKIP() << "this machine has no IPv6 sockets";
    dual.listen();
    Peer* client = connectAndStart("127.0.0.1:" + std::to_string(dual.port()));
    if (client == nullptr)
        GTEST_SKIP() << "this machine has no dual-stack sockets";
    expectName(*client, "dual");

    TestServer& loopback6 = server("v6", 0, "::1");
    EXPECT_TRUE(loopback6.ok());
}

TEST_F(EndToEnd, AServerOutOfDescriptorsAcceptsAgainOnceItHasSome) {
    TestServer& s = server("scarce");
    ASSERT_TRUE(s.ok());
    s.listen();
    // Made before the descriptors run out: connecting needs none, accepting does.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit scarce = saved;
    scarce.rlim_cur = std::min<rlim_t>(saved.rlim_cur, static_cast<rlim_t>(openFileCount() + 16));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(peer)) >= 0;)
        fillers.push_back(fd);
    const int exhausted = errno;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(s.port());
    const int connected = ::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Long enough for the server to try to take the peer while no descriptor is free.
    std::this_thread::sleep_for(quiet);
    const std::size_t acceptedMeanwhile = s.peerCount();

    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(exhausted, EMFILE);
    ASSERT_EQ(connected, 0) << std::strerror(errno);
    EXPECT_EQ(acceptedMeanwhile, 0u);
    EXPECT_NE(s.peer(0), nullptr) << "accepting ended with the failed accept";
    ::close(peer);
}

// Two servers whose callbacks, running at the same time, each delete the other's server.
struct CrossDeleting {
    std::atomic<int>* inside = nullptr;
    vorlix_nw_server* other = nullptr;
    std::atomic<bool> returned{false};

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* me = static_cast<CrossDeleting*>(self);
        vorlix_nw_connection_delete(handle);
        ++*me->inside;
        eventually([me] { return me->inside->load() == 2; });
        vorlix_nw_server_delete(me->other);
        me->returned = true;
    }
};

TEST_F(EndToEnd, ServersWhoseCallbacksDeleteEachOthersServerAtOnceDoNotWaitForEachOther) {
    std::atomic<int> inside{0};
    CrossDeleting a, b;
    a.inside = b.inside = &inside;
    vorlix_nw_server* servers[2] = {nullptr, nullptr};
    std::uint16_t ports[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        for (int attempt = 0; attempt < 20 && servers[i] == nullptr; ++attempt) {
            ports[i] = freeTcpPort();
            if (vorlix_nw_server_new_ipv4(&servers[i], "cross", "127.0.0.1", ports[i]) != VORLIX_NW_STATUS_OK)
                servers[i] = nullptr;
        }
        ASSERT_NE(servers[i], nullptr);
    }
    a.other = servers[1];
    b.other = servers[0];
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(servers[0], &CrossDeleting::onNewConnection, &a),
              VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(servers[1], &CrossDeleting::onNewConnection, &b),
              VORLIX_NW_STATUS_OK);
    for (vorlix_nw_server* server : servers)
        ASSERT_EQ(vorlix_nw_server_start(server), VORLIX_NW_STATUS_OK);
    for (std::uint16_t port : ports)
        ASSERT_NE(connect("127.0.0.1:" + std::to_string(port)), nullptr);

    if (!eventually([&] { return a.returned && b.returned; })) {
        // The two deletions wait for each other for ever, and so would the last fini.
        std::fprintf(stderr, "the two callbacks never returned\n");
        std::_Exit(EXIT_FAILURE);
    }
    EXPECT_EQ(inside, 2);
}

TEST(EndToEndWithoutLibrary, ServersCannotBeMadeBeforeInitOrAfterTheLastFini) {
    vorlix_nw_server* out = untouched;
    EXPECT_EQ(vorlix_nw_server_new_ipv4(&out, "early", "127.0.0.1", 0), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, untouched);
    vorlix_nw_init();
    vorlix_nw_fini();
    EXPECT_EQ(vorlix_nw_server_new_ipv4(&out, "late", "127.0.0.1", 0), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, untouched);
}

}  // namespace
}  // namespace e2e
