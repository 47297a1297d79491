// libvorlix-nw over loopback, used through its C interface as an application would, against
// baselines measured in the same run:
//  1. round trips of a 16-byte request answered from the server's message-received callback,
//     against a raw blocking-socket ping-pong of the same bytes (the limit) and against ZeroMQ
//     REQ/REP over TCP. Target: faster than ZeroMQ in every run; the ratio to raw is reported, as
//     is the processor time and the context switches of the whole process per round trip.
//  2. the same round trips from 64 and 256 connections at once, each with a client thread of its
//     own, against ZeroMQ REQ clients of a ROUTER served by one thread, with four I/O threads.
//     Target: faster than ZeroMQ in every run.
//  3. one-way throughput of 64-byte, 64 KiB, 16 MiB and 64 MiB messages from client to server,
//     against raw blocking sockets writing the same bytes. Target: at least 0.8 of raw for 64 KiB
//     and 16 MiB, 0.7 for 64 MiB (beyond the library's block cache).
//
// Every case runs for a fixed time, several rounds; the rounds of the library and of its baselines
// alternate, so that drift of the machine falls on all of them alike, and the medians are compared.
// That alternation is why this is a small harness of its own rather than Google Benchmark, which
// runs the repetitions of one benchmark back to back.
#include "vorlix_nw.h"

#include <zmq.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kRoundTripRounds = 7;
constexpr double kRunSeconds = 0.3;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kRequestSize = 16;
constexpr uint32_t kApplicationCommand = 256;
constexpr double kResponseTimeout = 10.0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_vorlix_nw: %s\n", what.c_str());
  std::exit(1);
}

void Check(int32_t status, const char* what) {
  if (status != VORLIX_NW_STATUS_OK)
    Fail(std::string(what) + " returned " + std::to_string(status));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---- Raw sockets ------------------------------------------------------------------------------

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

void SysFail(const char* what) { Fail(std::string(what) + ": " + std::strerror(errno)); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Fd Listen(uint16_t* port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (fd.get() < 0) SysFail("socket");
  sockaddr_in address = Loopback(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) SysFail("bind");
  if (::listen(fd.get(), 16) != 0) SysFail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    SysFail("getsockname");
  *port = ntohs(address.sin_port);
  return fd;
}

void NoDelay(int fd) {
  int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) SysFail("setsockopt");
}

struct TcpPair {
  Fd client;
  Fd server;
};

TcpPair ConnectedPair() {
  uint16_t port = 0;
  Fd listener = Listen(&port);
  TcpPair pair;
  pair.client = Fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (pair.client.get() < 0) SysFail("socket");
  sockaddr_in address = Loopback(port);
  if (::connect(pair.client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    SysFail("connect");
  pair.server = Fd(::accept(listener.get(), nullptr, nullptr));
  if (pair.server.get() < 0) SysFail("accept");
  NoDelay(pair.client.get());
  NoDelay(pair.server.get());
  return pair;
}

void WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      SysFail("write");
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// False at end of stream before the first byte.
bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      SysFail("read");
    }
    if (n == 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The wire form of a message as the library writes it: the 16-byte header, then the data.
std::vector<uint8_t> WireMessage(uint8_t flags, uint32_t requestId, uint32_t dataSize) {
  std::vector<uint8_t> bytes(kHeaderSize + dataSize, 0x5a);
  const uint32_t command = kApplicationCommand;
  std::memcpy(&bytes[0], &command, 4);
  bytes[4] = flags;
  bytes[5] = 0;
  bytes[6] = bytes[7] = 0;
  std::memcpy(&bytes[8], &requestId, 4);
  std::memcpy(&bytes[12], &dataSize, 4);
  return bytes;
}

constexpr uint8_t kRequestFlags = 0x50;
constexpr uint8_t kResponseFlags = 0x90;
constexpr uint8_t kEventFlags = 0xD0;

// ---- Round trips ------------------------------------------------------------------------------

struct RoundTripRun {
  double perSecond = 0;
  double cpuMicroseconds = 0;  // processor time of the whole process per round trip
  double contextSwitches = 0;  // of the whole process per round trip
};

struct ProcessUse {
  double cpuSeconds;
  long contextSwitches;
};

ProcessUse ProcessUseNow() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return {seconds(use.ru_utime) + seconds(use.ru_stime), use.ru_nvcsw + use.ru_nivcsw};
}

// Runs round trips in batches until the run time is up.
RoundTripRun TimedRoundTrips(const std::function<void()>& roundTrip) {
  constexpr int kBatch = 64;
  const ProcessUse before = ProcessUseNow();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(kRunSeconds));
  uint64_t count = 0;
  Clock::time_point now;
  do {
    for (int i = 0; i < kBatch; ++i) roundTrip();
    count += kBatch;
    now = Clock::now();
  } while (now < end);
  const ProcessUse after = ProcessUseNow();
  RoundTripRun run;
  run.perSecond = static_cast<double>(count) / Seconds(now - start);
  run.cpuMicroseconds = (after.cpuSeconds - before.cpuSeconds) * 1e6 / static_cast<double>(count);
  run.contextSwitches = static_cast<double>(after.contextSwitches - before.contextSwitches) /
                        static_cast<double>(count);
  return run;
}

// A server thread that answers every 32-byte request with a 32-byte response, over blocking
// sockets with no-delay: nothing between the two threads but the kernel.
class RawPingPong {
 public:
  RawPingPong() : pair_(ConnectedPair()), request_(WireMessage(kRequestFlags, 1, kRequestSize)) {
    responder_ = std::thread([this] {
      std::vector<uint8_t> message(kHeaderSize + kRequestSize);
      while (ReadAll(pair_.server.get(), message.data(), message.size())) {
        message[4] = kResponseFlags;
        WriteAll(pair_.server.get(), message.data(), message.size());
      }
    });
    response_.resize(request_.size());
  }
  ~RawPingPong() {
    ::shutdown(pair_.client.get(), SHUT_WR);
    responder_.join();
  }
  void RoundTrip() {
    WriteAll(pair_.client.get(), request_.data(), request_.size());
    if (!ReadAll(pair_.client.get(), response_.data(), response_.size()))
      Fail("raw ping-pong: peer closed");
  }

 private:
  TcpPair pair_;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> response_;
  std::thread responder_;
};

// ZeroMQ REQ/REP over TCP on loopback, carrying the same 32 bytes each way. An empty request
// ends the responder.
class ZmqPingPong {
 public:
  ZmqPingPong() : context_(zmq_ctx_new()), request_(WireMessage(kRequestFlags, 1, kRequestSize)) {
    if (context_ == nullptr) Fail("zmq_ctx_new failed");
    void* rep = zmq_socket(context_, ZMQ_REP);
    if (rep == nullptr || zmq_bind(rep, "tcp://127.0.0.1:*") != 0) Fail("zmq REP bind failed");
    char endpoint[256];
    size_t length = sizeof endpoint;
    if (zmq_getsockopt(rep, ZMQ_LAST_ENDPOINT, endpoint, &length) != 0) Fail("zmq endpoint");
    responder_ = std::thread([rep] {
      uint8_t message[64];
      for (;;) {
        const int n = zmq_recv(rep, message, sizeof message, 0);
        if (n < 0) Fail("zmq_recv (REP) failed");
        if (n == 0) break;
        message[4] = kResponseFlags;
        if (zmq_send(rep, message, static_cast<size_t>(n), 0) != n) Fail("zmq_send (REP) failed");
      }
      zmq_send(rep, nullptr, 0, 0);
      int linger = 0;
      zmq_setsockopt(rep, ZMQ_LINGER, &linger, sizeof linger);
      zmq_close(rep);
    });
    req_ = zmq_socket(context_, ZMQ_REQ);
    if (req_ == nullptr || zmq_connect(req_, endpoint) != 0) Fail("zmq REQ connect failed");
    response_.resize(request_.size() + 1);
  }
  ~ZmqPingPong() {
    zmq_send(req_, nullptr, 0, 0);
    zmq_recv(req_, response_.data(), response_.size(), 0);
    responder_.join();
    int linger = 0;
    zmq_setsockopt(req_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(req_);
    zmq_ctx_term(context_);
  }
  void RoundTrip() {
    if (zmq_send(req_, request_.data(), request_.size(), 0) != static_cast<int>(request_.size()))
      Fail("zmq_send (REQ) failed");
    if (zmq_recv(req_, response_.data(), response_.size(), 0) != static_cast<int>(request_.size()))
      Fail("zmq_recv (REQ) failed");
  }

 private:
  void* context_;
  void* req_ = nullptr;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> response_;
  std::thread responder_;
};

// ---- Many connections -------------------------------------------------------------------------

constexpr size_t kManyConnections[] = {64, 256};

// Round trips per second of one thread per client, each making round trips on its own client until
// the run time is up.
double ParallelRoundTrips(size_t clients, const std::function<void(size_t)>& roundTrip) {
  std::atomic<bool> stop{false};
  std::latch ready(static_cast<std::ptrdiff_t>(clients) + 1);
  std::vector<uint64_t> counts(clients);
  std::vector<std::thread> threads;
  threads.reserve(clients);
  for (size_t i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      uint64_t count = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        roundTrip(i);
        ++count;
      }
      counts[i] = count;
    });
  ready.arrive_and_wait();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  const auto end = Clock::now();
  uint64_t total = 0;
  for (const uint64_t count : counts) total += count;
  return static_cast<double>(total) / Seconds(end - start);
}

// ZeroMQ REQ clients of one ROUTER that a single thread serves, over TCP on loopback with four I/O
// threads (as many as the library's event loop has), carrying the same 32 bytes each way. An empty
// request ends the server.
class ZmqRouter {
 public:
  explicit ZmqRouter(size_t clients)
      : context_(zmq_ctx_new()), request_(WireMessage(kRequestFlags, 1, kRequestSize)) {
    if (context_ == nullptr || zmq_ctx_set(context_, ZMQ_IO_THREADS, 4) != 0)
      Fail("zmq context failed");
    void* router = zmq_socket(context_, ZMQ_ROUTER);
    if (router == nullptr || zmq_bind(router, "tcp://127.0.0.1:*") != 0)
      Fail("zmq ROUTER bind failed");
    char endpoint[256];
    size_t length = sizeof endpoint;
    if (zmq_getsockopt(router, ZMQ_LAST_ENDPOINT, endpoint, &length) != 0) Fail("zmq endpoint");
    server_ = std::thread([router] {
      uint8_t identity[256];
      uint8_t message[64];
      for (;;) {
        const int identitySize = zmq_recv(router, identity, sizeof identity, 0);
        if (identitySize < 0 || zmq_recv(router, message, sizeof message, 0) != 0)
          Fail("zmq_recv (ROUTER) failed");
        const int n = zmq_recv(router, message, sizeof message, 0);
        if (n < 0) Fail("zmq_recv (ROUTER) failed");
        if (n > 0) message[4] = kResponseFlags;
        if (zmq_send(router, identity, static_cast<size_t>(identitySize), ZMQ_SNDMORE) !=
                identitySize ||
            zmq_send(router, nullptr, 0, ZMQ_SNDMORE) != 0 ||
            zmq_send(router, message, static_cast<size_t>(n), 0) != n)
          Fail("zmq_send (ROUTER) failed");
        if (n == 0) break;
      }
      int linger = 0;
      zmq_setsockopt(router, ZMQ_LINGER, &linger, sizeof linger);
      zmq_close(router);
    });
    for (size_t i = 0; i < clients; ++i) {
      void* req = zmq_socket(context_, ZMQ_REQ);
      if (req == nullptr || zmq_connect(req, endpoint) != 0) Fail("zmq REQ connect failed");
      clients_.push_back(req);
    }
  }
  ZmqRouter(const ZmqRouter&) = delete;
  ZmqRouter& operator=(const ZmqRouter&) = delete;
  ~ZmqRouter() {
    uint8_t response[64];
    zmq_send(clients_[0], nullptr, 0, 0);
    zmq_recv(clients_[0], response, sizeof response, 0);
    server_.join();
    for (void* req : clients_) {
      int linger = 0;
      zmq_setsockopt(req, ZMQ_LINGER, &linger, sizeof linger);
      zmq_close(req);
    }
    zmq_ctx_term(context_);
  }
  // Each client is used by one thread at a time.
  void RoundTrip(size_t client) {
    uint8_t response[64];
    if (zmq_send(clients_[client], request_.data(), request_.size(), 0) !=
        static_cast<int>(request_.size()))
      Fail("zmq_send (REQ) failed");
    if (zmq_recv(clients_[client], response, sizeof response, 0) !=
        static_cast<int>(request_.size()))
      Fail("zmq_recv (REQ) failed");
  }

 private:
  void* context_;
  std::vector<uint8_t> request_;
  std::vector<void*> clients_;
  std::thread server_;
};

// ---- One-way throughput -----------------------------------------------------------------------

struct ThroughputCase {
  const char* name;
  uint32_t dataSize;
  double target;  // of raw; 0 for none
};

constexpr ThroughputCase kThroughputCases[] = {
    {"64 B", 64, 0},
    {"64 KiB", 64 * 1024, 0.8},
    {"16 MiB", 16 * 1024 * 1024, 0.8},
    {"64 MiB", 64 * 1024 * 1024, 0.7},
};

// Messages per second of one run. The sender writes until the run time is up; the run ends when
// the receiver has the last byte.
struct ThroughputRun {
  uint64_t messages = 0;
  double seconds = 0;
  double MessagesPerSecond() const { return static_cast<double>(messages) / seconds; }
};

// Raw sockets: each message (header and data) written by one blocking write, the reader taking
// the stream in large reads.
ThroughputRun RawThroughput(uint32_t dataSize) {
  TcpPair pair = ConnectedPair();
  const std::vector<uint8_t> message = WireMessage(kEventFlags, 0, dataSize);
  Clock::time_point lastByte;
  uint64_t received = 0;
  std::thread reader([&] {
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(pair.server.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        SysFail("read");
      }
      if (n == 0) break;
      received += static_cast<uint64_t>(n);
      lastByte = Clock::now();
    }
  });
  const int batch = dataSize < 4096 ? 256 : 1;
  ThroughputRun run;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(kRunSeconds));
  do {
    for (int i = 0; i < batch; ++i) WriteAll(pair.client.get(), message.data(), message.size());
    run.messages += batch;
  } while (Clock::now() < end);
  ::shutdown(pair.client.get(), SHUT_WR);
  reader.join();
  if (received != run.messages * message.size()) Fail("raw throughput: bytes lost");
  run.seconds = Seconds(lastByte - start);
  return run;
}

// ---- The library ------------------------------------------------------------------------------

// What the server keeps for one accepted connection. Kept until the library is stopped, since a
// callback may still be finishing on an event-loop thread after the connection is stopped.
struct ServerSide {
  vorlix_nw_connection* connection = nullptr;
  std::atomic<uint64_t> received{0};
  std::atomic<Clock::time_point> lastArrival{};
};

// One client connection to the library server below. A request that reaches the server is
// answered from the message-received callback with a response of the same id, command and data;
// any other application message is counted there.
class LibraryConnection {
 public:
  LibraryConnection(vorlix_nw_connection* client, ServerSide* server)
      : client_(client), server_(server) {}
  LibraryConnection(const LibraryConnection&) = delete;
  LibraryConnection& operator=(const LibraryConnection&) = delete;
  ~LibraryConnection() {
    vorlix_nw_connection_stop(client_);
    vorlix_nw_connection_delete(client_);
    vorlix_nw_connection_stop(server_->connection);
    vorlix_nw_connection_delete(server_->connection);
  }

  void RoundTrip() {
    vorlix_nw_message* request = nullptr;
    Check(vorlix_nw_message_new_request(&request, kApplicationCommand, kRequestSize, requestData_),
          "vorlix_nw_message_new_request");
    vorlix_nw_message* response = nullptr;
    Check(vorlix_nw_connection_send_message_and_wait_for_response(client_, request, &response,
                                                                  kResponseTimeout),
          "vorlix_nw_connection_send_message_and_wait_for_response");
    vorlix_nw_message_delete(response);
  }

  // Sends events of dataSize bytes until the run time is up, keeping the queue within a bound,
  // and ends when the server's callback has had the last one.
  ThroughputRun Throughput(uint32_t dataSize) {
    // Enough queued for the writer never to run dry while this thread makes the next message:
    // at least one message besides the one being written.
    const uint64_t kQueuedBytesBound = std::max<uint64_t>(32u << 20, 2 * uint64_t{dataSize});
    constexpr uint32_t kQueuedMessagesBound = 4096;
    const std::vector<uint8_t> data(dataSize, 0x5a);
    const uint64_t before = server_->received.load();
    const int batch = dataSize < 4096 ? 64 : 1;
    ThroughputRun run;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(kRunSeconds));
    do {
      for (int i = 0; i < batch; ++i) {
        for (;;) {
          uint32_t messages = 0;
          uint32_t bytes = 0;
          Check(vorlix_nw_connection_get_queue_status(client_, &messages, &bytes),
                "vorlix_nw_connection_get_queue_status");
          if (messages == 0 ||
              (messages < kQueuedMessagesBound && bytes + uint64_t{dataSize} <= kQueuedBytesBound))
            break;
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        vorlix_nw_message* message = nullptr;
        Check(vorlix_nw_message_new_event(&message, kApplicationCommand, dataSize, data.data()),
              "vorlix_nw_message_new_event");
        Check(vorlix_nw_connection_send_message(client_, message),
              "vorlix_nw_connection_send_message");
      }
      run.messages += batch;
    } while (Clock::now() < end);
    while (server_->received.load() - before != run.messages)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    run.seconds = Seconds(server_->lastArrival.load() - start);
    return run;
  }

 private:
  vorlix_nw_connection* client_;
  ServerSide* server_;
  uint8_t requestData_[kRequestSize] = {};
};

// The library started, with a server on loopback that hands each new connection to Connect.
class LibraryServer {
 public:
  LibraryServer() {
    vorlix_nw_init();
    // The interface offers no way to learn a port that the system chose, so take one that is
    // free now; the server sets reuse-address, so a port just released can be bound again at once.
    for (int attempt = 0; server_ == nullptr; ++attempt) {
      uint16_t port = 0;
      Listen(&port);
      if (vorlix_nw_server_new_ipv4(&server_, "bench", "127.0.0.1", port) == VORLIX_NW_STATUS_OK)
        address_ = "127.0.0.1:" + std::to_string(port);
      else if (attempt == 10)
        Fail("vorlix_nw_server_new_ipv4 failed");
    }
    Check(
        vorlix_nw_server_set_new_connection_callback(server_, &LibraryServer::NewConnection, this),
        "vorlix_nw_server_set_new_connection_callback");
    Check(vorlix_nw_server_start(server_), "vorlix_nw_server_start");
  }
  LibraryServer(const LibraryServer&) = delete;
  LibraryServer& operator=(const LibraryServer&) = delete;
  ~LibraryServer() {
    vorlix_nw_server_delete(server_);
    vorlix_nw_fini();
  }

  // A started client connection and its started server side. Delete it before the server.
  std::unique_ptr<LibraryConnection> Connect() {
    vorlix_nw_connection* client = nullptr;
    Check(vorlix_nw_client_connect(&client, address_.c_str()), "vorlix_nw_client_connect");
    Check(vorlix_nw_connection_set_message_received_callback(client, &LibraryServer::DropMessage,
                                                             nullptr),
          "vorlix_nw_connection_set_message_received_callback");
    Check(vorlix_nw_connection_set_connection_lost_callback(client, &LibraryServer::Lost, nullptr),
          "vorlix_nw_connection_set_connection_lost_callback");
    Check(vorlix_nw_connection_start(client), "vorlix_nw_connection_start");
    std::unique_lock lock(mutex_);
    acceptedCondition_.wait(lock, [this] { return accepted_ != nullptr; });
    return std::make_unique<LibraryConnection>(client, std::exchange(accepted_, nullptr));
  }

 private:
  static void NewConnection(void* userData, vorlix_nw_connection* connection) {
    auto* self = static_cast<LibraryServer*>(userData);
    auto side = std::make_unique<ServerSide>();
    side->connection = connection;
    Check(vorlix_nw_connection_set_message_received_callback(
              connection, &LibraryServer::ServerReceived, side.get()),
          "vorlix_nw_connection_set_message_received_callback");
    Check(vorlix_nw_connection_set_connection_lost_callback(connection, &LibraryServer::Lost,
                                                            nullptr),
          "vorlix_nw_connection_set_connection_lost_callback");
    Check(vorlix_nw_connection_start(connection), "vorlix_nw_connection_start");
    {
      std::lock_guard lock(self->mutex_);
      // Connect takes each connection before it makes the next.
      if (self->accepted_ != nullptr) Fail("an unexpected peer reached the benchmark's server");
      self->accepted_ = side.get();
      self->sides_.push_back(std::move(side));
    }
    self->acceptedCondition_.notify_all();
  }

  static void ServerReceived(void* userData, vorlix_nw_message* message) {
    auto* side = static_cast<ServerSide*>(userData);
    int32_t type = 0;
    vorlix_nw_message_get_type(message, &type);
    if (type != 1) {
      vorlix_nw_message_delete(message);
      side->lastArrival.store(Clock::now());
      side->received.fetch_add(1);
      return;
    }
    uint32_t id = 0;
    uint32_t command = 0;
    uint32_t size = 0;
    void* data = nullptr;
    vorlix_nw_message_request_id(message, &id);
    vorlix_nw_message_command(message, &command);
    vorlix_nw_message_data_size(message, &size);
    vorlix_nw_message_data(message, &data);
    vorlix_nw_message* response = nullptr;
    Check(vorlix_nw_message_new_response(&response, id, command, size, data),
          "vorlix_nw_message_new_response");
    vorlix_nw_message_delete(message);
    Check(vorlix_nw_connection_send_message(side->connection, response),
          "vorlix_nw_connection_send_message");
  }

  static void DropMessage(void*, vorlix_nw_message* message) { vorlix_nw_message_delete(message); }
  static void Lost(void*) {}

  vorlix_nw_server* server_ = nullptr;
  std::string address_;
  std::mutex mutex_;
  std::condition_variable acceptedCondition_;
  ServerSide* accepted_ = nullptr;
  std::vector<std::unique_ptr<ServerSide>> sides_;
};

// ---- Report -----------------------------------------------------------------------------------

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void RoundTrips(LibraryServer& server) {
  RawPingPong raw;
  ZmqPingPong zmq;
  std::unique_ptr<LibraryConnection> library = server.Connect();
  for (int i = 0; i < 2000; ++i) {
    raw.RoundTrip();
    zmq.RoundTrip();
    library->RoundTrip();
  }
  std::vector<RoundTripRun> raws, zmqs, libraries;
  for (int round = 0; round < kRoundTripRounds; ++round) {
    raws.push_back(TimedRoundTrips([&] { raw.RoundTrip(); }));
    zmqs.push_back(TimedRoundTrips([&] { zmq.RoundTrip(); }));
    libraries.push_back(TimedRoundTrips([&] { library->RoundTrip(); }));
  }
  const auto median = [](const std::vector<RoundTripRun>& runs, double RoundTripRun::*field) {
    std::vector<double> values;
    for (const RoundTripRun& run : runs) values.push_back(run.*field);
    return Median(values);
  };
  // Rounds in which the library was faster than ZeroMQ run next to it.
  int ahead = 0;
  for (int round = 0; round < kRoundTripRounds; ++round)
    if (libraries[round].perSecond > zmqs[round].perSecond) ++ahead;

  std::printf(
      "Round trips, 16-byte request and response (header + 16 data bytes each way), loopback,\n"
      "median of %d runs of %.1f s; processor time and context switches of the whole process\n\n",
      kRoundTripRounds, kRunSeconds);
  std::printf("  %-46s %14s %10s %10s %10s\n", "", "round trips/s", "time [us]", "cpu [us]",
              "switches");
  const auto row = [&](const char* name, const std::vector<RoundTripRun>& runs) {
    const double rate = median(runs, &RoundTripRun::perSecond);
    std::printf("  %-46s %14.0f %10.2f %10.2f %10.2f\n", name, rate, 1e6 / rate,
                median(runs, &RoundTripRun::cpuMicroseconds),
                median(runs, &RoundTripRun::contextSwitches));
  };
  row("raw blocking sockets, two threads (the limit)", raws);
  row("ZeroMQ REQ/REP over TCP", zmqs);
  row("libvorlix-nw send and wait for response", libraries);
  const double rawRate = median(raws, &RoundTripRun::perSecond);
  const double zmqRate = median(zmqs, &RoundTripRun::perSecond);
  const double libraryRate = median(libraries, &RoundTripRun::perSecond);
  std::printf("\n  round-trip time, libvorlix-nw to raw:  %5.2f\n", rawRate / libraryRate);
  std::printf(
      "  round trips/s, libvorlix-nw to ZeroMQ: %5.2f, ahead in %d of %d rounds"
      "  (target ahead in every round: %s)\n\n",
      libraryRate / zmqRate, ahead, kRoundTripRounds, Verdict(ahead == kRoundTripRounds));
}

// Connections and client threads are made before the rounds; each round runs the library and
// ZeroMQ once, one after the other.
void ManyConnectionRoundTrips(LibraryServer& server) {
  std::printf(
      "Round trips from many connections at once, one client thread each, same messages,\n"
      "median of %d runs of %.1f s\n\n",
      kRoundTripRounds, kRunSeconds);
  std::printf("  %-12s %22s %22s %7s\n", "connections", "ZeroMQ [round trips/s]",
              "library [round trips/s]", "ratio");
  for (const size_t count : kManyConnections) {
    ZmqRouter zmq(count);
    std::vector<std::unique_ptr<LibraryConnection>> library;
    for (size_t i = 0; i < count; ++i) library.push_back(server.Connect());
    const auto zmqRoundTrip = [&zmq](size_t i) { zmq.RoundTrip(i); };
    const auto libraryRoundTrip = [&library](size_t i) { library[i]->RoundTrip(); };
    for (size_t i = 0; i < count; ++i) {
      zmqRoundTrip(i);
      libraryRoundTrip(i);
    }
    std::vector<double> zmqs, libraries;
    int ahead = 0;
    for (int round = 0; round < kRoundTripRounds; ++round) {
      zmqs.push_back(ParallelRoundTrips(count, zmqRoundTrip));
      libraries.push_back(ParallelRoundTrips(count, libraryRoundTrip));
      if (libraries.back() > zmqs.back()) ++ahead;
    }
    const double zmqRate = Median(zmqs), libraryRate = Median(libraries);
    std::printf("  %-12zu %22.0f %22.0f %7.2f  ahead in %d of %d rounds (target every round: %s)\n",
                count, zmqRate, libraryRate, libraryRate / zmqRate, ahead, kRoundTripRounds,
                Verdict(ahead == kRoundTripRounds));
  }
  std::printf("\n");
}

// A fresh connection for every run, raw and library alike, so that neither starts with socket
// buffers that an earlier run has grown.
void Throughputs(LibraryServer& server) {
  std::printf(
      "One-way throughput, client to server, loopback, median of %d runs of %.1f s\n"
      "(data bytes only; raw writes header + data of each message with one blocking write)\n\n",
      kRounds, kRunSeconds);
  std::printf("  %-8s %12s %12s %16s %16s %7s\n", "message", "raw [msg/s]", "raw [MB/s]",
              "library [msg/s]", "library [MB/s]", "ratio");
  const auto libraryRun = [&server](uint32_t dataSize) {
    return server.Connect()->Throughput(dataSize);
  };
  for (const ThroughputCase& c : kThroughputCases) {
    // Warm-up of the allocators with messages of this size.
    RawThroughput(c.dataSize);
    libraryRun(c.dataSize);
    std::vector<double> rawRates, libraryRates;
    for (int round = 0; round < kRounds; ++round) {
      rawRates.push_back(RawThroughput(c.dataSize).MessagesPerSecond());
      libraryRates.push_back(libraryRun(c.dataSize).MessagesPerSecond());
    }
    const double raw = Median(rawRates), lib = Median(libraryRates);
    const double ratio = lib / raw;
    std::printf("  %-8s %12.0f %12.1f %16.0f %16.1f %7.2f", c.name, raw, raw * c.dataSize / 1e6,
                lib, lib * c.dataSize / 1e6, ratio);
    if (c.target > 0)
      std::printf("  (target at least %.2f: %s)\n", c.target, Verdict(ratio >= c.target));
    else
      std::printf("  (no target)\n");
  }
  std::printf("\n");
}

}  // namespace

int main() {
  LibraryServer server;
  RoundTrips(server);
  ManyConnectionRoundTrips(server);
  Throughputs(server);
  return 0;
}
