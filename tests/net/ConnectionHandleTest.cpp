// When connections may be deleted and their callbacks' user data freed, through the exports as
// an application uses them.
#include "ConnectionTestSupport.h"
#include "EndToEndSupport.h"
#include "ExportGuard.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

using namespace nwtest;

namespace {

class ConnectionHandles : public LibraryFixture {};

// The most natural way to use a connection: start it on arrival, free its messages, delete its
// handle when it is lost. The handle is the callbacks' user data.
struct StartOnArrival {
    std::atomic<int> arrived{0};
    std::atomic<int> lost{0};

    static void onMessage(void*, vorlix_nw_message* message) { vorlix_nw_message_delete(message); }
    static void onLost(void* handle) {
        vorlix_nw_connection_delete(static_cast<vorlix_nw_connection*>(handle));
        ++counts->lost;
    }
    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        ++static_cast<StartOnArrival*>(self)->arrived;
        vorlix_nw_connection_set_message_received_callback(handle, &onMessage, nullptr);
        vorlix_nw_connection_set_connection_lost_callback(handle, &onLost, handle);
        vorlix_nw_connection_start(handle);
    }
    // Set before the first connection comes: the lost callback's user data is the handle.
    static inline StartOnArrival* counts = nullptr;
};

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(ConnectionHandles, ConnectionsStartedOnArrivalAndDeletedWhenLostSurviveRapidConnectAndClose) {
    constexpr int cycles = 300;
    StartOnArrival counts;
    StartOnArrival::counts = &counts;

    // Server side: peers that close at once.
    std::uint16_t port = 0;
    vorlix_nw_server* server = e2e::startedLoopbackServer("server", port, &StartOnArrival::onNewConnection, &counts);
    ASSERT_NE(server, nullptr);
    for (int i = 0; i < cycles; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_TRUE(eventually([&] { return counts.lost == cycles; }))
        << counts.arrived << " arrived, " << counts.lost << " lost";
    EXPECT_EQ(vorlix_nw_server_delete(server), statusOk);

    // Client side: a server that closes each accepted peer at once.
    boost::asio::ip::tcp::acceptor acceptor(*ioService,
                                            boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const std::string address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    for (int i = 0; i < cycles; ++i) {
        vorlix_nw_connection* client = nullptr;
        ASSERT_EQ(vorlix_nw_client_connect(&client, address.c_str()), statusOk);
        acceptor.accept().close();
        StartOnArrival::onNewConnection(&counts, client);
    }
    EXPECT_TRUE(eventually([&] { return counts.lost == 2 * cycles; })) << counts.lost << " lost";
}

TEST_F(ConnectionHandles, StopAndDeleteFromAnotherThreadReturnOnlyAfterTheRunningCallbackHasReturned) {
    struct Blocking {
        Connection* connection = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<bool> callReturned{false};
        std::atomic<bool> sawTheCallWaiting{false};
        std::atomic<bool> returnedBeforeTheCall{false};
        static void onMessage(void* self, vorlix_nw_message* message) {
            vorlix_nw_message_delete(message);
            auto* b = static_cast<Blocking*>(self);
            b->entered = true;
            // Returns only once the call on the other thread is waiting for it.
            b->sawTheCallWaiting =
                eventually([&] { return ConnectionTestAccess::callbackWaiters(*b->connection) > 0; });
            b->returnedBeforeTheCall = !b->callReturned;
        }
    };
    struct Case {
        const char* name;
        std::int32_t (*call)(vorlix_nw_connection*);
    };
    for (const Case c : {Case{"stop", &vorlix_nw_connection_stop}, Case{"delete", &vorlix_nw_connection_delete}}) {
        SCOPED_TRACE(c.name);
        Blocking blocking;
        Recorder lost;
        auto pair = connectedPair();
        blocking.connection = pair.connection.get();
        pair.connection->setMessageReceivedCallback(&Blocking::onMessage, &blocking);
        pair.connection->setConnectionLostCallback(&Recorder::onLost, &lost);
        ASSERT_EQ(pair.connection->start(), statusOk);
        auto* handle = new ConnectionHandle{pair.connection};
        pair.peer.send(*newEvent(300, 0, nullptr));
        ASSERT_TRUE(eventually([&] { return blocking.entered.load(); }));

        std::thread caller([&] {
            EXPECT_EQ(c.call(handleOf(handle)), statusOk);
            blocking.callReturned = true;
        });
        caller.join();
        EXPECT_TRUE(blocking.sawTheCallWaiting);
        EXPECT_TRUE(blocking.returnedBeforeTheCall);
        if (c.call != &vorlix_nw_connection_delete)
            delete handle;
    }
}

TEST_F(ConnectionHandles, AfterStopNoCallbackComesSoTheUserDataMayBeFreed) {
    auto pair = connectedPair();
    auto* recorder = new Recorder;
    recorder->attachTo(*pair.connection);
    ASSERT_EQ(pair.connection->start(), statusOk);
    ConnectionHandle handle{pair.connection};
    pair.peer.send(*newEvent(300, 0, nullptr));
    ASSERT_TRUE(recorder->waitForMessages(1));
    ASSERT_EQ(vorlix_nw_connection_stop(handleOf(&handle)), statusOk);
    delete recorder;
    // Would reach the freed recorder if a message or the loss were still reported.
    pair.peer.send(*newEvent(301, 0, nullptr));
    pair.peer.close();
    handle.connection.reset();
    EXPECT_TRUE(endsAndIsDestroyed(pair.connection));
}

TEST_F(ConnectionHandles, CallbacksThatDeleteEachOthersConnectionsDoNotWaitForEachOther) {
    struct Crossed {
        std::atomic<int> inside{0};
        std::atomic<int> done{0};
        ConnectionHandle* handles[2] = {};
    };
    struct Side {
        Crossed* crossed;
        int index;
        static void onMessage(void* self, vorlix_nw_message* message) {
            vorlix_nw_message_delete(message);
            auto* side = static_cast<Side*>(self);
            Crossed& crossed = *side->crossed;
            ++crossed.inside;
            // Both callbacks run at once, on two loop threads, before either deletes.
            eventually([&] { return crossed.inside == 2; });
            EXPECT_EQ(vorlix_nw_connection_delete(handleOf(crossed.handles[1 - side->index])), statusOk);
            ++crossed.done;
        }
    };
    Crossed crossed;
    Side sides[2] = {{&crossed, 0}, {&crossed, 1}};
    Recorder lost;
    auto first = connectedPair();
    auto second = connectedPair();
    ConnectedPair<>* pairs[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        pairs[i]->connection->setMessageReceivedCallback(&Side::onMessage, &sides[i]);
        pairs[i]->connection->setConnectionLostCallback(&Recorder::onLost, &lost);
        crossed.handles[i] = new ConnectionHandle{pairs[i]->connection};
        ASSERT_EQ(pairs[i]->connection->start(), statusOk);
    }
    for (auto* pair : pairs)
        pair->peer.send(*newEvent(300, 0, nullptr));
    EXPECT_TRUE(eventually([&] { return crossed.done == 2; }));
}

TEST(ConnectionAfterFini, HandlesKeptPastTheLastFiniAreClosedByItAndLaterCallsOnlyFreeMemory) {
    vorlix_nw_init();
    struct Kept {
        static void onNewConnection(void* self, vorlix_nw_connection* handle) {
            static_cast<std::atomic<vorlix_nw_connection*>*>(self)->store(handle);
        }
    };
    std::atomic<vorlix_nw_connection*> accepted{nullptr};
    Recorder recorder;
    std::uint16_t port = 0;
    vorlix_nw_server* server = e2e::startedLoopbackServer("server", port, &Kept::onNewConnection, &accepted);
    ASSERT_NE(server, nullptr);

    vorlix_nw_connection* client = nullptr;
    ASSERT_EQ(vorlix_nw_client_connect(&client, ("127.0.0.1:" + std::to_string(port)).c_str()), statusOk);
    ASSERT_TRUE(eventually([&] { return accepted.load() != nullptr; }));
    vorlix_nw_connection* handles[] = {accepted.load(), client};
    // One started, one idle with a write still to do.
    ASSERT_EQ(vorlix_nw_connection_set_message_received_callback(handles[0], &Recorder::onMessage, &recorder),
              statusOk);
    ASSERT_EQ(vorlix_nw_connection_set_connection_lost_callback(handles[0], &Recorder::onLost, &recorder), statusOk);
    ASSERT_EQ(vorlix_nw_connection_start(handles[0]), statusOk);
    EXPECT_EQ(vorlix_nw_server_delete(server), statusOk);
    vorlix_nw_fini();

    for (auto* handle : handles) {
        const bool started = handle == handles[0];
        vorlix_nw_message* message = nullptr;
        ASSERT_EQ(vorlix_nw_message_new_event(&message, 300, 4, "late"), statusOk);
        EXPECT_EQ(vorlix_nw_connection_send_message(handle, message), statusOk);
        EXPECT_EQ(vorlix_nw_connection_start(handle), started ? statusOk : statusCallbacksNotSet);
        // No answer can come any more, so the wait does not wait.
        vorlix_nw_message* ask = nullptr;
        ASSERT_EQ(vorlix_nw_message_new_request(&ask, 400, 0, nullptr), statusOk);
        vorlix_nw_message* response = nullptr;
        EXPECT_EQ(vorlix_nw_connection_send_message_and_wait_for_response(handle, ask, &response, 60.0),
                  statusNoResponse);
        EXPECT_EQ(vorlix_nw_connection_stop(handle), statusOk);
        EXPECT_EQ(vorlix_nw_connection_delete(handle), statusOk);
    }
    EXPECT_EQ(recorder.lostCount(), 0);
    EXPECT_EQ(recorder.messageCount(), 0u);
}

// A server-connection handle may outlive the last fini and still be used, so every call on it
// must be safe at any moment of that fini, also while the fini takes the loop down.
TEST(ConnectionAfterFini, CallsOnAHandleRacingTheLastFiniTouchNothingThatTheFiniFrees) {
    struct Kept {
        static void onNewConnection(void* self, vorlix_nw_connection* handle) {
            static_cast<std::atomic<vorlix_nw_connection*>*>(self)->store(handle);
        }
        static void onMessage(void*, vorlix_nw_message* message) { vorlix_nw_message_delete(message); }
        static void onLost(void*) {}
    };
    struct Case {
        const char* name;
        void (*call)(vorlix_nw_connection*);
    };
    const Case cases[] = {
        {"send",
         [](vorlix_nw_connection* handle) {
             vorlix_nw_message* message = nullptr;
             ASSERT_EQ(vorlix_nw_message_new_event(&message, 300, 4096, nullptr), statusOk);
             EXPECT_EQ(vorlix_nw_connection_send_message(handle, message), statusOk);
         }},
        {"stop", [](vorlix_nw_connection* handle) { EXPECT_EQ(vorlix_nw_connection_stop(handle), statusOk); }},
        {"start", [](vorlix_nw_connection* handle) { EXPECT_EQ(vorlix_nw_connection_start(handle), statusOk); }},
    };
    constexpr int rounds = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < rounds; ++round) {
            vorlix_nw_init();
            std::atomic<vorlix_nw_connection*> accepted{nullptr};
            std::uint16_t port = 0;
            vorlix_nw_server* server = e2e::startedLoopbackServer("server", port, &Kept::onNewConnection, &accepted);
            ASSERT_NE(server, nullptr);
            // A peer that reads all the time, so that every send writes on the socket at once.
            RawPeer peer(connectTo(port));
            ASSERT_GE(peer.fd(), 0);
            std::thread reader([&] { peer.streamEnds(); });
            ASSERT_TRUE(eventually([&] { return accepted.load() != nullptr; }));
            vorlix_nw_connection* handle = accepted.load();
            EXPECT_EQ(vorlix_nw_server_delete(server), statusOk);
            ASSERT_EQ(vorlix_nw_connection_set_message_received_callback(handle, &Kept::onMessage, nullptr), statusOk);
            ASSERT_EQ(vorlix_nw_connection_set_connection_lost_callback(handle, &Kept::onLost, nullptr), statusOk);

            std::atomic<bool> finiDone{false};
            std::atomic<int> calls{0};
            std::thread caller([&] {
                // Goes on for a while after the fini, so that every moment of it is crossed.
                for (int after = 0; after < 20;) {
                    c.call(handle);
                    ++calls;
                    if (finiDone)
                        ++after;
                }
            });
            // Lets a few calls through before the fini, a different number each round.
            eventually([&] { return calls >= round % 7; });
            vorlix_nw_fini();
            finiDone = true;
            caller.join();
            EXPECT_EQ(vorlix_nw_connection_delete(handle), statusOk);
            // The fini closed the connection, which ends the peer's stream.
            reader.join();
        }
    }
}

namespace {

std::uint32_t queuedMessagesOf(ConnectionHandle& handle) {
    std::uint32_t count = 0;
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(handleOf(&handle), &count, nullptr), statusOk);
    return count;
}

}  // namespace

TEST_F(ConnectionHandles, DeletingAConnectionKeepsWhatWasHandedToItForAPeerThatReads) {
    struct Case {
        const char* name;
        bool smallBuffers;
        std::vector<std::uint32_t> dataSizes;
        // Sent before the delete: all written (the queue status says 0), or still being written.
        bool writtenWhole;
        // Started, then stopped before the delete, so that its reading no longer keeps it.
        bool started;
    };
    const Case cases[] = {
        {"written whole, never started", false, {100000, 100000}, true, false},
        {"written whole, started and stopped", false, {100000, 100000}, true, true},
        {"being written and queued", true, {1u << 20, 5000, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = connectedPair(PairOptions{.smallBuffers = c.smallBuffers});
        recorder.attachTo(*pair.connection);
        if (c.started) {
            ASSERT_EQ(pair.connection->start(), statusOk);
        }
        std::weak_ptr<TestConnection> watch = pair.connection;
        auto* handle = new ConnectionHandle{std::move(pair.connection)};
        std::size_t total = 0;
        for (const std::uint32_t size : c.dataSizes) {
            ASSERT_EQ(vorlix_nw_connection_send_message(handleOf(handle), reinterpret_cast<vorlix_nw_message*>(
                                                                              newEvent(300, size, nullptr).release())),
                      statusOk);
            total += headerSize + size;
        }
        if (c.writtenWhole) {
            ASSERT_TRUE(eventually([&] { return queuedMessagesOf(*handle) == 0; }));
        } else {
            ASSERT_NE(queuedMessagesOf(*handle), 0u);
        }
        if (c.started) {
            ASSERT_EQ(vorlix_nw_connection_stop(handleOf(handle)), statusOk);
        }
        ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);

        std::size_t received = 0;
        EXPECT_EQ(readToTheEnd(pair.peer.fd(), received), StreamEnd::orderly);
        EXPECT_EQ(received, total);
        pair.peer.close();
        EXPECT_TRUE(eventually([&] { return watch.expired(); }));
    }
}

// A deleted connection whose peer has taken everything written closes its socket then, although
// the peer stays connected: the socket is not held for a peer that never ends its side.
TEST_F(ConnectionHandles, ADeletedConnectionClosesOnceItsPeerHasTakenEverythingWritten) {
    struct Case {
        const char* name;
        bool smallBuffers;
        std::uint32_t dataSize;
        // The peer reads it all before the delete, or only after it, while it is being written.
        bool takenBeforeTheDelete;
    };
    const Case cases[] = {
        {"taken before the delete", false, 100000, true},
        {"taken after the delete", true, 1u << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = connectedPair(PairOptions{.smallBuffers = c.smallBuffers});
        const int fd = ConnectionTestAccess::descriptor(*pair.connection);
        auto* handle = new ConnectionHandle{std::move(pair.connection)};
        ASSERT_EQ(
            vorlix_nw_connection_send_message(
                handleOf(handle), reinterpret_cast<vorlix_nw_message*>(newEvent(300, c.dataSize, nullptr).release())),
            statusOk);
        if (c.takenBeforeTheDelete) {
            pair.peer.receive(headerSize + c.dataSize);
            ASSERT_TRUE(eventually([&] { return queuedMessagesOf(*handle) == 0; }));
        }
        ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);
        if (!c.takenBeforeTheDelete)
            pair.peer.receive(headerSize + c.dataSize);

        std::size_t more = 0;
        EXPECT_EQ(readToTheEnd(pair.peer.fd(), more), StreamEnd::orderly);
        EXPECT_EQ(more, 0u);
        EXPECT_TRUE(eventually([&] { return !connectedTo(fd, pair.peer); }, promptly))
            << "the connection's socket is still open";
    }
}

// The way the README uses a server: each connection is started on arrival, answers what it
// gets and is deleted when it is lost. A peer that sends its request and ends its side at once
// still gets the whole answer.
TEST_F(ConnectionHandles, AConnectionDeletedWhenLostStillDeliversTheAnswerItWasWriting) {
    constexpr std::uint32_t answerSize = 1u << 20;
    struct Answering {
        static void onRequest(void* handle, vorlix_nw_message* request) {
            auto owned = adopt(request);
            vorlix_nw_message* answer = nullptr;
            ASSERT_EQ(
                vorlix_nw_message_new_response(&answer, owned->requestId(), owned->command(), answerSize, nullptr),
                statusOk);
            EXPECT_EQ(vorlix_nw_connection_send_message(static_cast<vorlix_nw_connection*>(handle), answer), statusOk);
        }
        static void onLost(void* handle) { vorlix_nw_connection_delete(static_cast<vorlix_nw_connection*>(handle)); }
        static void onNewConnection(void*, vorlix_nw_connection* handle) {
            vorlix_nw_connection_set_message_received_callback(handle, &onRequest, handle);
            vorlix_nw_connection_set_connection_lost_callback(handle, &onLost, handle);
            vorlix_nw_connection_start(handle);
        }
    };
    std::uint16_t port = 0;
    vorlix_nw_server* server = e2e::startedLoopbackServer("server", port, &Answering::onNewConnection, nullptr);
    ASSERT_NE(server, nullptr);

    RawPeer peer(connectTo(port));
    ASSERT_GE(peer.fd(), 0);
    peer.send(*newRequest(300, 0, nullptr));
    ASSERT_EQ(::shutdown(peer.fd(), SHUT_WR), 0);
    std::size_t received = 0;
    EXPECT_EQ(readToTheEnd(peer.fd(), received), StreamEnd::orderly);
    EXPECT_EQ(received, headerSize + answerSize);
    EXPECT_EQ(vorlix_nw_server_delete(server), statusOk);
}

// A peer that is still sending when its connection is deleted, with more on its way than the close
// drops at once: it gets what was written and then the end of the stream, never a reset, and its
// own sends keep going through until it ends its side; then the socket closes.
TEST_F(ConnectionHandles, APeerStillSendingAtTheDeleteGetsTheAnswerAndTheEndOfTheStreamWithoutAReset) {
    constexpr std::uint32_t answerSize = 100;
    struct Case {
        const char* name;
        // Started, answered and stopped before the delete; else never read at all.
        bool started;
        std::size_t sent;
    };
    const Case cases[] = {
        {"never started, the peer has sent 1 MiB", false, 1u << 20},
        {"started and stopped while the peer sends 8 MiB of events", true, 8u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = connectedPair();
        const int fd = ConnectionTestAccess::descriptor(*pair.connection);
        recorder.attachTo(*pair.connection);
        if (c.started) {
            ASSERT_EQ(pair.connection->start(), statusOk);
        }
        // A request, then events until the amount is sent and the handle deleted, or a send fails.
        int sendError = 0;
        std::atomic<bool> deleted{false};
        std::thread sender([&] {
            const auto request = newRequest(300, 0, nullptr);
            const auto event = newEvent(301, 64 * 1024 - headerSize, nullptr);
            if (::send(pair.peer.fd(), request->header(), request->size(), MSG_NOSIGNAL) < 0)
                sendError = errno;
            for (std::size_t sent = 0; sendError == 0 && (sent < c.sent || !deleted);) {
                const ssize_t n = ::send(pair.peer.fd(), event->header(), event->size(), MSG_NOSIGNAL);
                if (n < 0)
                    sendError = errno;
                else
                    sent += static_cast<std::size_t>(n);
            }
        });
        if (c.started) {
            ASSERT_TRUE(recorder.waitForMessages(1));
        } else {
            // The peer's bytes pile up on its side too: the connection reads none of them.
            ASSERT_TRUE(eventually([&] {
                int unsent = 0;
                return ::ioctl(pair.peer.fd(), SIOCOUTQ, &unsent) == 0 && unsent > 0;
            }));
        }
        auto* handle = new ConnectionHandle{std::move(pair.connection)};
        ASSERT_EQ(
            vorlix_nw_connection_send_message(
                handleOf(handle), reinterpret_cast<vorlix_nw_message*>(newEvent(302, answerSize, nullptr).release())),
            statusOk);
        ASSERT_TRUE(eventually([&] { return queuedMessagesOf(*handle) == 0; }));
        if (c.started) {
            ASSERT_EQ(vorlix_nw_connection_stop(handleOf(handle)), statusOk);
        }
        ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);
        deleted = true;

        std::size_t received = 0;
        EXPECT_EQ(readToTheEnd(pair.peer.fd(), received), StreamEnd::orderly);
        EXPECT_EQ(received, headerSize + answerSize);
        sender.join();
        EXPECT_EQ(sendError, 0) << std::strerror(sendError);
        EXPECT_EQ(::shutdown(pair.peer.fd(), SHUT_WR), 0);
        EXPECT_TRUE(eventually([&] { return !connectedTo(fd, pair.peer); }, promptly))
            << "the connection's socket is still open";
    }
}

TEST(ConnectionAfterFini, TheLastFiniClosesSocketsStillWaitingForTheirPeerKeepingWhatWasWritten) {
    vorlix_nw_init();
    auto pair = connectedPair();
    std::weak_ptr<TestConnection> watch = pair.connection;
    auto* handle = new ConnectionHandle{std::move(pair.connection)};
    ASSERT_EQ(vorlix_nw_connection_send_message(
                  handleOf(handle), reinterpret_cast<vorlix_nw_message*>(newEvent(300, 5000, nullptr).release())),
              statusOk);
    ASSERT_TRUE(eventually([&] { return queuedMessagesOf(*handle) == 0; }));
    ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);
    EXPECT_TRUE(watch.expired());
    // The peer has neither read nor ended its side, so the socket still waits for it.
    vorlix_nw_fini();

    std::size_t received = 0;
    EXPECT_EQ(readToTheEnd(pair.peer.fd(), received), StreamEnd::orderly);
    EXPECT_EQ(received, headerSize + 5000);
}
