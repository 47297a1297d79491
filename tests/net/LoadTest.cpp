// The library under load, through the exported interface only: many connections and threads at
// once, connect/close cycles, peers that reset in the middle of a message and a peer that never
// reads. After each run the server still answers, and the process is back at its descriptors and
// (in the plain build) its memory.
#include "EndToEndSupport.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// The counts of the plain build; the sanitizer builds run a quarter of them (VORLIX_LOAD_DIVISOR)
// and VORLIX_LOAD_SCALE in the environment multiplies them for a heavier run by hand.
#ifndef VORLIX_LOAD_DIVISOR
#define VORLIX_LOAD_DIVISOR 1
#endif
int scaled(int count) {
    static const double scale = [] {
        const char* text = std::getenv("VORLIX_LOAD_SCALE");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        return value > 0 ? value : 1.0;
    }();
    const int n = static_cast<int>(count * scale / VORLIX_LOAD_DIVISOR);
    return n > 0 ? n : 1;
}

// Resident memory of the process after giving freed heap back to the system.
long residentBytes() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// ---- Raw peers -----------------------------------------------------------------------------

std::vector<std::uint8_t> wireMessage(std::uint32_t command, std::uint8_t flags, std::uint32_t requestId,
                                      std::uint32_t dataSize, std::size_t dataSent) {
    std::vector<std::uint8_t> bytes(16 + dataSent, 0x5A);
    const std::uint8_t header[16] = {std::uint8_t(command),
                                     std::uint8_t(command >> 8),
                                     std::uint8_t(command >> 16),
                                     std::uint8_t(command >> 24),
                                     flags,
                                     0,
                                     0,
                                     0,
                                     std::uint8_t(requestId),
                                     std::uint8_t(requestId >> 8),
                                     std::uint8_t(requestId >> 16),
                                     std::uint8_t(requestId >> 24),
                                     std::uint8_t(dataSize),
                                     std::uint8_t(dataSize >> 8),
                                     std::uint8_t(dataSize >> 16),
                                     std::uint8_t(dataSize >> 24)};
    std::memcpy(bytes.data(), header, 16);
    return bytes;
}

// A plain socket; its sends give up after a while instead of hanging the test.
int rawSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{static_cast<time_t>(patience.count() / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

int rawConnect(std::uint16_t port) {
    const int fd = rawSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void closeWithReset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

// A listening socket on 127.0.0.1 that accepts by hand.
struct RawListener {
    RawListener() : fd(rawSocket()) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length);
        ::listen(fd, SOMAXCONN);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~RawListener() { ::close(fd); }
    int accept() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(patience.count())) != 1)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    int fd;
    std::uint16_t port = 0;
};

// ---- The server ----------------------------------------------------------------------------

// A server used as applications use one: the new-connection callback starts each connection and
// its message callback echoes requests. A lost connection's handle is deleted by the lost
// callback itself, or handed to a thread of the server's that deletes it a moment later.
enum class OnLoss { DeleteInCallback, DeleteLater };

class EchoServer {
public:
    // Listens on a free port of 127.0.0.1; ok() tells whether it could.
    void open(OnLoss onLoss) {
        onLoss_ = onLoss;
        for (int attempt = 0; attempt < 20 && server_ == nullptr; ++attempt) {
            port_ = freeTcpPort();
            if (vorlix_nw_server_new_ipv4(&server_, "load server", "127.0.0.1", port_) != VORLIX_NW_STATUS_OK)
                server_ = nullptr;
        }
        if (server_ == nullptr)
            return;
        if (onLoss_ == OnLoss::DeleteLater)
            reaper_ = std::thread([this] { reap(); });
        vorlix_nw_server_set_new_connection_callback(server_, &EchoServer::onNewConnection, this);
        vorlix_nw_server_start(server_);
    }
    ~EchoServer() { stop(); }

    bool ok() const { return server_ != nullptr; }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connections handed out and not yet lost and deleted.
    int live() const { return live_; }
    int accepted() const { return accepted_; }

    // Deletes the handles of the connections that were never lost.
    void forgetTheRest() {
        std::set<Side*> rest;
        {
            std::lock_guard lock(mutex_);
            rest = sides_;
        }
        for (Side* side : rest)
            forget(side);
    }

    void stop() {
        if (server_ != nullptr)
            vorlix_nw_server_delete(server_);
        server_ = nullptr;
        if (reaper_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            reaper_.join();
        }
    }

private:
    struct Side {
        EchoServer* server;
        vorlix_nw_connection* handle;
        // A connection can be lost before its start has returned; the handle is in use until then.
        std::atomic<bool> started{false};
    };

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* server = static_cast<EchoServer*>(self);
        auto* side = new Side{server, handle, {}};
        {
            std::lock_guard lock(server->mutex_);
            server->sides_.insert(side);
        }
        ++server->live_;
        ++server->accepted_;
        vorlix_nw_connection_set_message_received_callback(handle, &EchoServer::onMessage, side);
        vorlix_nw_connection_set_connection_lost_callback(handle, &EchoServer::onLost, side);
        // Read before the start: from then on a lost callback may delete the side at once.
        const bool later = server->onLoss_ == OnLoss::DeleteLater;
        vorlix_nw_connection_start(handle);
        if (later)
            side->started = true;
    }

    static void onMessage(void* data, vorlix_nw_message* message) {
        auto* side = static_cast<Side*>(data);
        if (typeOf(message) == requestType) {
            void* bytes = nullptr;
            std::uint32_t size = 0;
            vorlix_nw_message_data(message, &bytes);
            vorlix_nw_message_data_size(message, &size);
            vorlix_nw_message* answer = nullptr;
            if (vorlix_nw_message_new_response(&answer, requestIdOf(message), commandOf(message), size, bytes) ==
                VORLIX_NW_STATUS_OK)
                vorlix_nw_connection_send_message(side->handle, answer);
        }
        vorlix_nw_message_delete(message);
    }

    static void onLost(void* data) {
        auto* side = static_cast<Side*>(data);
        EchoServer* server = side->server;
        if (server->onLoss_ == OnLoss::DeleteInCallback) {
            forget(side);
            return;
        }
        {
            std::lock_guard lock(server->mutex_);
            server->lost_.push_back(side);
        }
        server->changed_.notify_all();
    }

    static void forget(Side* side) {
        EchoServer* server = side->server;
        {
            std::lock_guard lock(server->mutex_);
            server->sides_.erase(side);
        }
        vorlix_nw_connection_delete(side->handle);
        delete side;
        --server->live_;
    }

    void reap() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopping_ || !lost_.empty(); });
            std::vector<Side*> sides;
            sides.swap(lost_);
            lock.unlock();
            std::vector<Side*> busy;
            for (Side* side : sides) {
                if (side->started)
                    forget(side);
                else
                    busy.push_back(side);
            }
            lock.lock();
            lost_.insert(lost_.end(), busy.begin(), busy.end());
            if (stopping_ && lost_.empty())
                return;
        }
    }

    vorlix_nw_server* server_ = nullptr;
    std::uint16_t port_ = 0;
    OnLoss onLoss_ = OnLoss::DeleteLater;
    std::atomic<int> live_{0};
    std::atomic<int> accepted_{0};
    std::thread reaper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Side*> lost_;
    std::set<Side*> sides_;
    bool stopping_ = false;
};

// ---- Clients -------------------------------------------------------------------------------

struct ClientEvents {
    static void onMessage(void*, vorlix_nw_message* message) { vorlix_nw_message_delete(message); }
    static void onLost(void* data) {
        if (data != nullptr)
            ++*static_cast<std::atomic<int>*>(data);
    }
};

// A started client connection, or null.
vorlix_nw_connection* startedClient(const std::string& address, std::atomic<int>* lost = nullptr) {
    vorlix_nw_connection* handle = nullptr;
    if (vorlix_nw_client_connect(&handle, address.c_str()) != VORLIX_NW_STATUS_OK)
        return nullptr;
    vorlix_nw_connection_set_message_received_callback(handle, &ClientEvents::onMessage, nullptr);
    vorlix_nw_connection_set_connection_lost_callback(handle, &ClientEvents::onLost, lost);
    vorlix_nw_connection_start(handle);
    return handle;
}

// Stopped first, so that the connection goes with its handle and the server sees its stream end.
void closeClient(vorlix_nw_connection* handle) {
    vorlix_nw_connection_stop(handle);
    vorlix_nw_connection_delete(handle);
}

// Distinct data for every request, so that a response carrying another's data shows.
std::string requestData(int thread, int connection, int round) {
    const std::size_t size = static_cast<std::size_t>((round * 397 + connection * 131 + thread * 17) % 3000);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(thread * 1000 + connection * 10 + round)) & 0xFF);
    return data;
}

// True when a request sent now gets its echo back, with its own id, command and data.
bool echoes(vorlix_nw_connection* handle, std::uint32_t command, const std::string& data) {
    MessagePtr request = newRequest(command, data);
    const std::uint32_t id = requestIdOf(request.get());
    vorlix_nw_message* response = nullptr;
    if (vorlix_nw_connection_send_message_and_wait_for_response(handle, request.release(), &response, answerTimeout) !=
        VORLIX_NW_STATUS_OK)
        return false;
    MessagePtr answer(response);
    return typeOf(response) == responseType && requestIdOf(response) == id && commandOf(response) == command &&
           dataOf(response) == data;
}

// Runs body(thread) on count threads and waits for all of them.
template <typename Body>
void onThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(body, t);
    for (auto& thread : threads)
        thread.join();
}

// ---- The fixture ---------------------------------------------------------------------------

class Load : public ::testing::Test {
protected:
    void SetUp() override {
        vorlix_nw_init();
        // Measured with the server listening, since the event loop opens its own descriptors
        // with the first socket.
        server_.open(onLoss_);
        ASSERT_TRUE(server_.ok());
        baselineFiles_ = openFileCount();
        baselineMemory_ = residentBytes();
    }

    void TearDown() override {
        // Every server-side connection is lost, and the server deletes its handle.
        EXPECT_TRUE(eventually([&] { return server_.live() == 0; })) << server_.live() << " server connections left";
        EXPECT_TRUE(eventually([&] { return openFileCount() == baselineFiles_; }))
            << openFileCount() << " descriptors open, " << baselineFiles_ << " before";
        server_.stop();
#if VORLIX_LOAD_DIVISOR == 1
        // Sanitizers keep freed memory in quarantine or shadow, so only the plain build checks it.
        // The allocator keeps some of what was freed, and a connection frees its queue after it
        // closed its socket, so this may take a moment.
        const long tolerance = static_cast<long>(scaled(24)) << 20;
        long grown = 0;
        EXPECT_TRUE(eventually([&] { return (grown = residentBytes() - baselineMemory_) < tolerance; }))
            << "resident memory grew by " << grown << " bytes";
#endif
        if (server_.live() == 0)
            vorlix_nw_fini();
    }

    // The server answers a well-formed client: its ping, its name and an echo.
    void expectServerAnswers() {
        vorlix_nw_connection* client = startedClient(server_.address());
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(echoes(client, 0, ""));
        EXPECT_TRUE(echoes(client, 4242, "still here"));
        MessagePtr name(nullptr);
        vorlix_nw_message* response = nullptr;
        ASSERT_EQ(vorlix_nw_connection_send_message_and_wait_for_response(client, newRequest(1).release(), &response,
                                                                          answerTimeout),
                  VORLIX_NW_STATUS_OK);
        name.reset(response);
        EXPECT_EQ(dataOf(response), "load server");
        closeClient(client);
    }

    // Connects and closes clients of every kind, from several threads: library clients that close
    // at once or after a round trip, plain peers that close in order or send and reset.
    void connectCloseCycles() {
        const int threadCount = 4;
        const int cycles = scaled(600);
        std::atomic<int> failed{0};

        onThreads(threadCount, [&](int thread) {
            for (int i = 0; i < cycles; ++i) {
                switch ((i + thread) % 4) {
                case 0: {  // connect and close before anything is said
                    vorlix_nw_connection* client = startedClient(server_.address());
                    if (client == nullptr)
                        ++failed;
                    else
                        closeClient(client);
                    break;
                }
                case 1: {  // one round trip, then close
                    vorlix_nw_connection* client = startedClient(server_.address());
                    if (client == nullptr || !echoes(client, 300, "cycle"))
                        ++failed;
                    if (client != nullptr)
                        closeClient(client);
                    break;
                }
                case 2: {  // a plain peer that closes in order, before or after the server took it
                    const int fd = rawConnect(server_.port());
                    if (fd < 0)
                        ++failed;
                    else
                        ::close(fd);
                    break;
                }
                default: {  // a plain peer that sends a request and leaves at once
                    const int fd = rawConnect(server_.port());
                    if (fd < 0) {
                        ++failed;
                        break;
                    }
                    sendAll(fd, wireMessage(500, 0x50, 1, 4, 4));
                    closeWithReset(fd);
                    break;
                }
                }
            }
        });

        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(eventually([&] { return server_.accepted() >= threadCount * cycles; }))
            << server_.accepted() << " of " << threadCount * cycles << " accepted";
        expectServerAnswers();
    }

    OnLoss onLoss_ = OnLoss::DeleteLater;
    EchoServer server_;
    int baselineFiles_ = 0;
    long baselineMemory_ = 0;
};

TEST_F(Load, HundredsOfConnectionsOnSeveralThreadsEachGetTheirOwnAnswers) {
    const int threadCount = 8;
    const int connectionsPerThread = scaled(32);
    const int rounds = scaled(20);
    std::atomic<int> connected{0}, answered{0}, wrong{0};

    onThreads(threadCount, [&](int thread) {
        std::vector<vorlix_nw_connection*> clients;
        for (int c = 0; c < connectionsPerThread; ++c)
            if (vorlix_nw_connection* client = startedClient(server_.address())) {
                clients.push_back(client);
                ++connected;
            }
        // Interleaved over the thread's connections, so that all of them stay busy together.
        for (int round = 0; round < rounds; ++round)
            for (std::size_t c = 0; c < clients.size(); ++c) {
                const auto command = static_cast<std::uint32_t>(256 + thread * 1000 + static_cast<int>(c));
                if (echoes(clients[c], command, requestData(thread, static_cast<int>(c), round)))
                    ++answered;
                else
                    ++wrong;
            }
        for (auto* client : clients)
            closeClient(client);
    });

    EXPECT_EQ(connected, threadCount * connectionsPerThread);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered, threadCount * connectionsPerThread * rounds);
    expectServerAnswers();
}

TEST_F(Load, ThousandsOfConnectCloseCyclesLeaveNothingBehind) { connectCloseCycles(); }

TEST_F(Load, PeersThatResetInTheMiddleOfAMessageAreLostAndForgotten) {
    const int peers = scaled(300);
    std::atomic<int> failed{0};

    // Toward the server: half a header, a header without all of its data, or the data cut short.
    onThreads(4, [&](int thread) {
        for (int i = thread; i < peers; i += 4) {
            const int fd = rawConnect(server_.port());
            if (fd < 0) {
                ++failed;
                continue;
            }
            std::vector<std::uint8_t> bytes = wireMessage(700, 0x50, static_cast<std::uint32_t>(i), 5000, 2500);
            bytes.resize(i % 3 == 0 ? 9 : i % 3 == 1 ? 16 : bytes.size());
            if (!sendAll(fd, bytes))
                ++failed;
            closeWithReset(fd);
        }
    });
    EXPECT_EQ(failed, 0);

    // Toward clients: their peer resets in the middle of an answer; each client hears of it once.
    RawListener listener;
    const int clients = scaled(60);
    std::atomic<int> lost{0};
    for (int i = 0; i < clients; ++i) {
        vorlix_nw_connection* client = startedClient(listener.address(), &lost);
        const int fd = listener.accept();
        ASSERT_NE(client, nullptr);
        ASSERT_GE(fd, 0);
        sendAll(fd, wireMessage(800, 0x90, 1, 1000, static_cast<std::size_t>(i * 16 % 1000)));
        closeWithReset(fd);
        EXPECT_TRUE(eventually([&] { return lost == i + 1; })) << "client " << i;
        vorlix_nw_connection_delete(client);
    }
    EXPECT_EQ(lost, clients);
    expectServerAnswers();
}

TEST_F(Load, APeerThatNeverReadsHoldsUpNeitherItsSendersNorOtherClients) {
    // A client connection whose peer takes nothing: every send returns, the messages wait in its
    // queue, and stop and delete still end it.
    RawListener listener;
    vorlix_nw_connection* client = startedClient(listener.address());
    const int fd = listener.accept();
    ASSERT_NE(client, nullptr);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'n');
    const int messages = scaled(400);
    std::atomic<int> sent{0};
    std::thread sender([&] {
        for (int i = 0; i < messages; ++i) {
            vorlix_nw_connection_send_message(client, newEvent(900, block).release());
            ++sent;
        }
    });
    const bool allSent = eventually([&] { return sent == messages; });
    EXPECT_TRUE(allSent) << sent << " of " << messages << " sends returned";
    if (!allSent)
        ::shutdown(fd, SHUT_RDWR);  // lets a blocked sender go, so that the test can end
    sender.join();
    std::uint32_t queued = 0;
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(client, &queued, nullptr), VORLIX_NW_STATUS_OK);
    EXPECT_GT(queued, 0u) << "the peer took everything: the test proves nothing";
    closeClient(client);
    ::close(fd);

    // A plain peer that sends requests to the server and never reads the answers: the server
    // goes on serving others while those answers pile up, and lets the peer go when it resets.
    const int greedy = rawConnect(server_.port());
    ASSERT_GE(greedy, 0);
    std::vector<std::uint8_t> requests;
    for (int i = 0; i < scaled(256); ++i) {
        const auto one = wireMessage(901, 0x50, static_cast<std::uint32_t>(i), 64 * 1024, 64 * 1024);
        requests.insert(requests.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(sendAll(greedy, requests));
    expectServerAnswers();
    closeWithReset(greedy);
}

// The usual pattern of a server: its lost callback deletes the handle at once, on the thread
// that reported the loss, possibly before the new-connection callback's start has returned.
class LoadDeletingInLostCallback : public Load {
protected:
    LoadDeletingInLostCallback() { onLoss_ = OnLoss::DeleteInCallback; }
};

TEST_F(LoadDeletingInLostCallback, ThousandsOfConnectCloseCyclesLeaveNothingBehind) { connectCloseCycles(); }

TEST_F(Load, WaitersEndWhenTheirPeerResetsInTheMiddleOfTheAnswer) {
    RawListener listener;
    const int clients = scaled(40);
    std::vector<vorlix_nw_connection*> handles;
    std::atomic<int> ended{0}, answered{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < clients; ++i) {
        vorlix_nw_connection* client = startedClient(listener.address());
        ASSERT_NE(client, nullptr);
        handles.push_back(client);
        // Long enough that only the loss can end the wait within the test's patience.
        waiters.emplace_back([&, client] {
            vorlix_nw_message* response = nullptr;
            if (vorlix_nw_connection_send_message_and_wait_for_response(client, newRequest(600, "q").release(),
                                                                        &response, 3.0 * patience.count() / 1000) ==
                VORLIX_NW_STATUS_OK)
                ++answered;
            vorlix_nw_message_delete(response);
            ++ended;
        });
    }
    for (int i = 0; i < clients; ++i) {
        const int fd = listener.accept();
        ASSERT_GE(fd, 0);
        // Takes the request, starts a response of 1000 bytes and resets after a part of it.
        std::uint8_t request[17];
        std::size_t got = 0;
        while (got < sizeof request) {
            const ssize_t n = ::recv(fd, request + got, sizeof request - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        std::uint32_t id = 0;
        std::memcpy(&id, request + 8, 4);
        sendAll(fd, wireMessage(600, 0x90, id, 1000, 300));
        closeWithReset(fd);
    }
    EXPECT_TRUE(eventually([&] { return ended == clients; })) << ended << " of " << clients << " waits ended";
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(answered, 0);
    for (auto* client : handles)
        vorlix_nw_connection_delete(client);
    expectServerAnswers();
}

// Connections kept past the last stop (a mistake of the application): the stop closes them, and
// their handles may still be used and deleted afterwards, which then only frees memory.
TEST(LoadLifetime, HandlesKeptPastTheLastStopAreClosedByItAndOnlyFreeMemoryAfterwards) {
    const int before = openFileCount();
    vorlix_nw_init();
    EchoServer server;
    server.open(OnLoss::DeleteLater);
    ASSERT_TRUE(server.ok());
    std::vector<vorlix_nw_connection*> clients;
    for (int i = 0; i < scaled(50); ++i) {
        vorlix_nw_connection* client = startedClient(server.address());
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(echoes(client, 256, "before the stop"));
        clients.push_back(client);
    }
    server.stop();
    vorlix_nw_fini();
    EXPECT_EQ(openFileCount(), before);

    for (auto* client : clients) {
        EXPECT_EQ(vorlix_nw_connection_send_message(client, newEvent(257, "after the stop").release()),
                  VORLIX_NW_STATUS_OK);
        EXPECT_EQ(vorlix_nw_connection_delete(client), VORLIX_NW_STATUS_OK);
    }
    server.forgetTheRest();
    EXPECT_EQ(server.live(), 0);
    EXPECT_EQ(openFileCount(), before);
}

}  // namespace
}  // namespace e2e
