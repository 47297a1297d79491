// Servers and clients in one process over loopback, driven through the exported C interface only,
// as an application would use the shared library.
#pragma once

#include "Recorder.h"
#include "Waiting.h"
#include "vorlix_nw.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

using nettest::eventually;
using nettest::openFileCount;
using nettest::patience;
using nettest::promptly;

// How long "nothing more happens" is watched for.
inline constexpr auto quiet = 50ms;
// Time-out of a request that is expected to be answered.
inline constexpr double answerTimeout = 10.0;

// A TCP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

// A server named Name on 127.0.0.1, on a port that was free a moment ago (another test may just
// take it, so a few ports are tried). Null when none could be had; Port holds the port taken.
inline vorlix_nw_server* newLoopbackServer(const char* Name, std::uint16_t& Port) {
    vorlix_nw_server* server = nullptr;
    for (int attempt = 0; attempt < 20 && server == nullptr; ++attempt) {
        Port = freeTcpPort();
        if (vorlix_nw_server_new_ipv4(&server, Name, "127.0.0.1", Port) != VORLIX_NW_STATUS_OK)
            server = nullptr;
    }
    return server;
}

// A loopback server that hands each accepted peer to onNew, started; null when any step failed.
inline vorlix_nw_server* startedLoopbackServer(const char* Name, std::uint16_t& Port,
                                               vorlix_nw_new_connection_callback OnNew, void* UserData) {
    vorlix_nw_server* server = newLoopbackServer(Name, Port);
    if (server != nullptr &&
        (vorlix_nw_server_set_new_connection_callback(server, OnNew, UserData) != VORLIX_NW_STATUS_OK ||
         vorlix_nw_server_start(server) != VORLIX_NW_STATUS_OK)) {
        vorlix_nw_server_delete(server);
        server = nullptr;
    }
    return server;
}

// ---- Messages ------------------------------------------------------------------------------

struct MessageDeleter {
    void operator()(vorlix_nw_message* message) const { vorlix_nw_message_delete(message); }
};
using MessagePtr = std::unique_ptr<vorlix_nw_message, MessageDeleter>;

inline MessagePtr newRequest(std::uint32_t command, const std::string& data = {}) {
    vorlix_nw_message* message = nullptr;
    EXPECT_EQ(vorlix_nw_message_new_request(&message, command, static_cast<std::uint32_t>(data.size()), data.data()),
              VORLIX_NW_STATUS_OK);
    return MessagePtr(message);
}

inline MessagePtr newEvent(std::uint32_t command, const std::string& data = {}) {
    vorlix_nw_message* message = nullptr;
    EXPECT_EQ(vorlix_nw_message_new_event(&message, command, static_cast<std::uint32_t>(data.size()), data.data()),
              VORLIX_NW_STATUS_OK);
    return MessagePtr(message);
}

inline std::uint32_t commandOf(const vorlix_nw_message* m) {
    std::uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(vorlix_nw_message_command(m, &value), VORLIX_NW_STATUS_OK);
    return value;
}
inline std::uint32_t requestIdOf(const vorlix_nw_message* m) {
    std::uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(vorlix_nw_message_request_id(m, &value), VORLIX_NW_STATUS_OK);
    return value;
}
inline int typeOf(const vorlix_nw_message* m) {
    std::int32_t value = -1;
    EXPECT_EQ(vorlix_nw_message_get_type(m, &value), VORLIX_NW_STATUS_OK);
    return value;
}
inline int priorityOf(const vorlix_nw_message* m) {
    std::int32_t value = -1;
    EXPECT_EQ(vorlix_nw_message_get_priority(m, &value), VORLIX_NW_STATUS_OK);
    return value;
}
inline bool isError(const vorlix_nw_message* m) {
    std::uint8_t value = 2;
    EXPECT_EQ(vorlix_nw_message_is_error(m, &value), VORLIX_NW_STATUS_OK);
    return value == 1;
}
inline std::uint16_t errorCodeOf(const vorlix_nw_message* m) {
    std::uint16_t value = 0xFFFF;
    EXPECT_EQ(vorlix_nw_message_error_code(m, &value), VORLIX_NW_STATUS_OK);
    return value;
}
inline std::string dataOf(vorlix_nw_message* m) {
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(vorlix_nw_message_data(m, &data), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_message_data_size(m, &size), VORLIX_NW_STATUS_OK);
    return std::string(static_cast<const char*>(data), size);
}

inline constexpr int requestType = 1;
inline constexpr int responseType = 2;
inline constexpr int eventType = 3;

// ---- Connections ---------------------------------------------------------------------------

// One end of a connection: owns the handle and records what its callbacks report, or hands each
// message to a responder. Lives until after the last vorlix_nw_fini, which is when callbacks
// can no longer reach it; the handle is deleted before that by close().
class Peer : public nettest::Recorder<vorlix_nw_message, MessageDeleter> {
public:
    using Responder = std::function<void(Peer&, MessagePtr)>;

    explicit Peer(vorlix_nw_connection* handle) : handle_(handle) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { EXPECT_EQ(handle_, nullptr) << "a connection was left to the end of the test"; }

    vorlix_nw_connection* handle() const { return handle_; }

    // Set before start: messages go to the responder instead of being recorded.
    void respondWith(Responder responder) { responder_ = std::move(responder); }

    void start() {
        ASSERT_EQ(vorlix_nw_connection_set_message_received_callback(handle_, &Peer::onMessage, this),
                  VORLIX_NW_STATUS_OK);
        Recorder* recorder = this;
        ASSERT_EQ(vorlix_nw_connection_set_connection_lost_callback(handle_, &Peer::onLost, recorder),
                  VORLIX_NW_STATUS_OK);
        ASSERT_EQ(vorlix_nw_connection_start(handle_), VORLIX_NW_STATUS_OK);
    }

    void close() {
        if (handle_ != nullptr) {
            EXPECT_EQ(vorlix_nw_connection_delete(handle_), VORLIX_NW_STATUS_OK);
        }
        handle_ = nullptr;
    }

    // Stops the connection, so that its reading no longer keeps it, and deletes the handle: the
    // connection goes at once and the other side sees it reset.
    void leave() {
        EXPECT_EQ(vorlix_nw_connection_stop(handle_), VORLIX_NW_STATUS_OK);
        close();
    }

    void send(MessagePtr message) {
        ASSERT_EQ(vorlix_nw_connection_send_message(handle_, message.release()), VORLIX_NW_STATUS_OK);
    }

    // Sends and waits; null (and a test failure) when nothing came in time.
    MessagePtr ask(MessagePtr request, double timeout = answerTimeout) {
        vorlix_nw_message* response = nullptr;
        const int status =
            vorlix_nw_connection_send_message_and_wait_for_response(handle_, request.release(), &response, timeout);
        EXPECT_EQ(status, VORLIX_NW_STATUS_OK) << "no response in time";
        return MessagePtr(response);
    }

private:
    static void onMessage(void* self, vorlix_nw_message* message) {
        auto* peer = static_cast<Peer*>(self);
        if (peer->responder_)
            peer->responder_(*peer, MessagePtr(message));
        else
            peer->add(MessagePtr(message));
    }

    vorlix_nw_connection* handle_;
    Responder responder_;
};

// A server on 127.0.0.1 whose callback keeps every connection it is handed, started at once (or
// left idle), as a Peer of its own.
class TestServer {
public:
    // Tries other free ports when a parallel test took the chosen one meanwhile.
    explicit TestServer(std::string name, std::uint16_t fixedPort = 0, const char* address = "127.0.0.1")
        : name_(std::move(name)) {
        for (int attempt = 0; attempt < 20 && server_ == nullptr; ++attempt) {
            const std::uint16_t port = fixedPort != 0 ? fixedPort : freeTcpPort();
            if (vorlix_nw_server_new_ipv4(&server_, name_.c_str(), address, port) == VORLIX_NW_STATUS_OK)
                port_ = port;
            if (fixedPort != 0)
                break;
        }
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() {
        EXPECT_EQ(server_, nullptr) << "a server was left to the end of the test";
        for (auto& peer : peers_)
            EXPECT_EQ(peer->handle(), nullptr);
    }

    bool ok() const { return server_ != nullptr; }
    vorlix_nw_server* server() const { return server_; }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Server-side connections are started on arrival unless this is off; a responder, when set,
    // answers their messages.
    void startPeers(bool start) { startPeers_ = start; }
    void respondWith(Peer::Responder responder) { responder_ = std::move(responder); }

    void listen() {
        ASSERT_EQ(vorlix_nw_server_set_new_connection_callback(server_, &TestServer::onNewConnection, this),
                  VORLIX_NW_STATUS_OK);
        ASSERT_EQ(vorlix_nw_server_start(server_), VORLIX_NW_STATUS_OK);
    }

    // The index-th connection handed out, once it has come.
    Peer* peer(std::size_t index) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return peers_.size() > index; }))
            return nullptr;
        return peers_[index].get();
    }
    std::size_t peerCount() {
        std::lock_guard lock(mutex_);
        return peers_.size();
    }

    void deleteServer() {
        if (server_ != nullptr) {
            EXPECT_EQ(vorlix_nw_server_delete(server_), VORLIX_NW_STATUS_OK);
        }
        server_ = nullptr;
    }

    // Deletes the server and the handles of every connection it handed out.
    void close() {
        deleteServer();
        std::lock_guard lock(mutex_);
        for (auto& peer : peers_)
            peer->close();
    }

private:
    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* server = static_cast<TestServer*>(self);
        auto peer = std::make_unique<Peer>(handle);
        if (server->responder_)
            peer->respondWith(server->responder_);
        if (server->startPeers_)
            peer->start();
        std::lock_guard lock(server->mutex_);
        server->peers_.push_back(std::move(peer));
        server->changed_.notify_all();
    }

    std::string name_;
    vorlix_nw_server* server_ = nullptr;
    std::uint16_t port_ = 0;
    bool startPeers_ = true;
    Peer::Responder responder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Peer>> peers_;
};

// Starts the library for each test and stops it last, after every server and connection of the
// test has been deleted, so no callback can outlive the objects it reports to.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { vorlix_nw_init(); }
    void TearDown() override {
        for (auto& server : servers_)
            server->close();
        for (auto& client : clients_)
            client->close();
        vorlix_nw_fini();
    }

    TestServer& server(std::string name = "test server", std::uint16_t fixedPort = 0,
                       const char* address = "127.0.0.1") {
        servers_.push_back(std::make_unique<TestServer>(std::move(name), fixedPort, address));
        return *servers_.back();
    }

    // A client connection to address, not started; null (and a test failure) when it fails.
    Peer* connect(const std::string& address) {
        vorlix_nw_connection* handle = nullptr;
        const int status = vorlix_nw_client_connect(&handle, address.c_str());
        EXPECT_EQ(status, VORLIX_NW_STATUS_OK) << address;
        if (status != VORLIX_NW_STATUS_OK)
            return nullptr;
        clients_.push_back(std::make_unique<Peer>(handle));
        return clients_.back().get();
    }

    Peer* connectAndStart(const std::string& address) {
        Peer* client = connect(address);
        if (client != nullptr)
            client->start();
        return client;
    }

    std::vector<std::unique_ptr<TestServer>> servers_;
    std::vector<std::unique_ptr<Peer>> clients_;
};

}  // namespace e2e
