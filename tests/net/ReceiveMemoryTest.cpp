// What a peer can make a connection hold: a header alone, whatever size it claims, must not make
// the receiver allocate that size, and requests whose answers the peer never reads must not make
// the library queue answers without end.
#include "ConnectionTestSupport.h"
#include "ExportGuard.h"
#include "Server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace nwtest;

namespace {

class ReceiveMemory : public LibraryFixture {};

constexpr std::uint8_t requestFlags = 0x50;  // a request of priority 1
constexpr std::uint8_t eventFlags = 0xD0;

std::size_t heldBytes(const MessageBlockUse& use) { return use.liveBytes + use.cachedBytes; }

}  // namespace

TEST_F(ReceiveMemory, HeadersClaimingTheLargestSizeCommitLittleUntilTheirDataComes) {
    constexpr std::size_t connectionCount = 8;
    Recorder recorder;
    std::vector<ConnectedPair<>> pairs;
    const MessageBlockUse before = messageBlockUse();
    for (std::size_t i = 0; i < connectionCount; ++i) {
        pairs.push_back(connectedPair());
        recorder.attachTo(*pairs.back().connection);
        ASSERT_EQ(pairs.back().connection->start(), statusOk);
        pairs.back().peer.sendHeader(300, eventFlags, 0, maxDataSize);
    }
    // Every connection has made the message for its header once there is a block for each.
    ASSERT_TRUE(eventually([&] { return messageBlockUse().liveBlocks >= before.liveBlocks + connectionCount; }));
    const MessageBlockUse after = messageBlockUse();
    EXPECT_LE(heldBytes(after) - heldBytes(before), connectionCount * 2 * receiveDataRoom)
        << "the headers alone committed " << (heldBytes(after) - heldBytes(before)) / (1024 * 1024) << " MiB";

    // A message whose data does come grows its room until it is delivered whole.
    std::vector<std::uint8_t> data(5 * receiveDataRoom + 7);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
    const auto honest = bytesOf(*newEvent(301, static_cast<std::uint32_t>(data.size()), data.data()));
    auto pair = startedPair(recorder);
    pair.peer.send(honest);
    ASSERT_TRUE(recorder.waitForMessages(1));
    EXPECT_TRUE(bytesOf(*recorder.messages()[0]) == honest);
}

// The cache keeps freed blocks of these sizes; a header of the same size must not take one whole,
// or the application's next frees refill the cache and every silent peer pins a large block.
TEST_F(ReceiveMemory, HeadersOfCachedSizesTakeNoCachedBlockWhole) {
    constexpr std::size_t connectionCount = 4;
    const std::uint32_t sizes[] = {1024 * 1024, static_cast<std::uint32_t>(maxCachedBlock - headerSize)};
    for (const std::uint32_t dataSize : sizes) {
        SCOPED_TRACE("data size " + std::to_string(dataSize));
        releaseCachedMessageBlocks();
        Recorder recorder;
        std::vector<ConnectedPair<>> pairs;
        const MessageBlockUse before = messageBlockUse();
        for (std::size_t i = 0; i < connectionCount; ++i) {
            // The application frees a message of that size just before the header comes.
            newEvent(400, dataSize, nullptr).reset();
            ASSERT_GE(messageBlockUse().cachedBlocks, 1u);
            pairs.push_back(connectedPair());
            recorder.attachTo(*pairs.back().connection);
            ASSERT_EQ(pairs.back().connection->start(), statusOk);
            pairs.back().peer.sendHeader(300, eventFlags, 0, dataSize);
            ASSERT_TRUE(eventually([&] { return messageBlockUse().liveBlocks >= before.liveBlocks + i + 1; }));
        }
        const MessageBlockUse after = messageBlockUse();
        EXPECT_LE(after.liveBytes - before.liveBytes, connectionCount * 2 * receiveDataRoom)
            << "the headers alone hold " << (after.liveBytes - before.liveBytes) / 1024 << " KiB";

        // Data that does come is delivered whole, the room growing from the cache or anew.
        std::vector<std::uint8_t> data(dataSize);
        for (std::size_t i = 0; i < data.size(); i += 4093)
            data[i] = static_cast<std::uint8_t>(i >> 12);
        pairs[0].peer.send(data);
        ASSERT_TRUE(recorder.waitForMessages(1));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), recorder.messages()[0]->data()));
    }
}

namespace {

// A peer that sends requests from a thread of its own and reads nothing until the test does. The
// requests carry data that the library ignores, so that they are far more than the sockets hold.
class Flood {
public:
    static constexpr std::uint32_t padding = 240;

    Flood(RawPeer& peer, std::uint32_t command, std::uint32_t count) : fd_(peer.fd()) {
        constexpr std::size_t requestSize = headerSize + padding;
        bytes_.resize(std::size_t{count} * requestSize);
        for (std::uint32_t i = 0; i < count; ++i) {
            const MessageHeader header{command, requestFlags, 0, 0, i + 1, padding};
            std::memcpy(bytes_.data() + std::size_t{i} * requestSize, &header, headerSize);
        }
        thread_ = std::thread([this, &peer] {
            try {
                peer.send(bytes_);
            } catch (...) {
            }
            done_ = true;
        });
    }
    // The peer's socket is shut down, which ends a send still blocked.
    ~Flood() { end(); }
    void end() {
        if (!thread_.joinable())
            return;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
    }
    bool done() const { return done_; }
    void join() { thread_.join(); }

private:
    int fd_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct FloodCase {
    const char* name;
    std::uint32_t command;
    std::uint32_t count;
    bool server;
    // The answer that the library owes to request id.
    std::function<std::unique_ptr<Message>(std::uint32_t id)> answer;
};

const std::string serverName(1000, 'n');
const std::string unknown = "Unknown command";

ConnectedPair<Connection> floodedPair(bool server) {
    if (!server) {
        auto pair = connectedPair({.smallBuffers = true, .smallIncomingBuffers = true});
        return {std::move(pair.connection), std::move(pair.peer)};
    }
    auto pair = connectedPair<ServerConnection>({.smallBuffers = true, .smallIncomingBuffers = true}, serverName);
    return {std::move(pair.connection), std::move(pair.peer)};
}

// Until the reader pauses for the answers, or the flood is through; true when the library's
// queue stayed within the bound meanwhile.
::testing::AssertionResult staysBounded(Connection& connection, const Flood& flood, std::uint32_t answerDataSize) {
    std::uint32_t mostMessages = 0;
    std::uint32_t mostBytes = 0;
    const bool settled = eventually([&] {
        mostMessages = std::max(mostMessages, connection.queuedMessages());
        mostBytes = std::max(mostBytes, connection.queuedBytes());
        return flood.done() || ConnectionTestAccess::readingPaused(connection);
    });
    if (!settled)
        return ::testing::AssertionFailure() << "neither paused nor through";
    mostMessages = std::max(mostMessages, connection.queuedMessages());
    mostBytes = std::max(mostBytes, connection.queuedBytes());
    if (mostMessages > answersPausingReading || mostBytes > answerBytesPausingReading + answerDataSize)
        return ::testing::AssertionFailure()
               << "the library queued " << mostMessages << " answers, " << mostBytes << " data bytes";
    return ::testing::AssertionSuccess();
}

// Reads count answers and compares each with the one owed; false at the first that differs.
bool peerGetsEveryAnswerInOrder(RawPeer& peer, const FloodCase& c) {
    for (std::uint32_t id = 1; id <= c.count; ++id) {
        const auto got = peer.receiveMessage();
        if (bytesOf(*got) != bytesOf(*c.answer(id))) {
            ADD_FAILURE() << "answer " << id << " differs (request id " << got->requestId() << ")";
            return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(ReceiveMemory, APeerThatDoesNotReadItsAnswersIsReadNoFurtherUntilItDoes) {
    const FloodCase cases[] = {
        {"ping", 0, 20000, true, [](std::uint32_t id) { return newResponse(id, 0, 0, nullptr); }},
        {"name", 1, 4000, true,
         [](std::uint32_t id) {
             return newResponse(id, 1, static_cast<std::uint32_t>(serverName.size()), serverName.data());
         }},
        {"unknown command", 7, 20000, false,
         [](std::uint32_t id) {
             return newErrorResponse(id, 7, requestFailedErrorCode, static_cast<std::uint32_t>(unknown.size()),
                                     unknown.data());
         }},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = floodedPair(c.server);
        recorder.attachTo(*pair.connection);
        ASSERT_EQ(pair.connection->start(), statusOk);
        Flood flood(pair.peer, c.command, c.count);
        EXPECT_TRUE(staysBounded(*pair.connection, flood, c.answer(0)->dataSize()));

        // Reading the answers lets the library read on: every request is answered, in order.
        EXPECT_TRUE(peerGetsEveryAnswerInOrder(pair.peer, c));
        EXPECT_TRUE(eventually([&] { return flood.done(); }));
        EXPECT_TRUE(eventually([&] { return pair.connection->queuedMessages() == 0; }));
        EXPECT_FALSE(ConnectionTestAccess::readingPaused(*pair.connection));
        EXPECT_EQ(recorder.lostCount(), 0);
    }
}

namespace {

// A connection whose reader has paused for pings that its peer does not answer.
class PausedByFlood : public ReceiveMemory {
protected:
    void SetUp() override {
        ReceiveMemory::SetUp();
        pair.emplace(floodedPair(true));
        recorder.attachTo(*pair->connection);
        ASSERT_EQ(pair->connection->start(), statusOk);
        flood.emplace(pair->peer, 0, 20000);
        ASSERT_TRUE(eventually([&] { return ConnectionTestAccess::readingPaused(*pair->connection); }));
    }
    void TearDown() override {
        flood.reset();
        pair.reset();
        ReceiveMemory::TearDown();
    }

    Recorder recorder;
    std::optional<ConnectedPair<Connection>> pair;
    std::optional<Flood> flood;
};

}  // namespace

TEST_F(PausedByFlood, APeerThatGoesIsReportedLostOnce) {
    flood->end();
    pair->peer.reset();
    EXPECT_TRUE(recorder.waitForLoss());
    auto connection = std::move(pair->connection);
    EXPECT_TRUE(endsAndIsDestroyed(connection));
    EXPECT_EQ(recorder.lostCount(), 1);
}

TEST_F(PausedByFlood, StopEndsItWithoutALossReport) {
    EXPECT_EQ(pair->connection->stop(), statusOk);
    // A stop cuts only the write pending at that moment: answers behind it may still be written,
    // so the peer goes too, which ends any such write. The loss is not reported after a stop.
    flood->end();
    pair->peer.reset();
    auto connection = std::move(pair->connection);
    EXPECT_TRUE(endsAndIsDestroyed(connection));
    EXPECT_EQ(recorder.lostCount(), 0);
}

TEST_F(PausedByFlood, ADeletedHandleLeavesItServingUntilThePeerGoes) {
    std::weak_ptr<Connection> watch = pair->connection;
    pair->connection->handleDeleted();
    pair->connection.reset();
    const FloodCase pings{"ping", 0, 20000, true, [](std::uint32_t id) { return newResponse(id, 0, 0, nullptr); }};
    EXPECT_TRUE(peerGetsEveryAnswerInOrder(pair->peer, pings));
    EXPECT_TRUE(eventually([&] { return flood->done(); }));
    EXPECT_FALSE(watch.expired());
    flood->end();
    EXPECT_TRUE(recorder.waitForLoss());
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}
