// What a connection commits to data that has not come yet: a header alone, whatever size it
// claims, must not make the receiver allocate that size.
#include "ConnectionTestSupport.h"
#include "ExportGuard.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nwtest;

namespace {

class ReceiveMemory : public LibraryFixture {};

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
