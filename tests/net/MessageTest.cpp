/*
 * Checks the Message block, from its wire bytes and flag bits through the C exports that wrap it,
 * and then the cache of freed blocks behind it. The first tests build messages with newRequest,
 * newResponse, newErrorResponse, newEvent or Message::forReceiving and read the header back byte
 * by byte. Several of them set the global requestIdCounter first, so their expected ids rest on
 * that value. The MessageBlocks fixture pairs vorlix_nw_init with vorlix_nw_fini around each test,
 * because freed blocks are cached only while the library is started. The tests then read
 * messageBlockUse to see which blocks were kept, reused or given back.
 */
#include "IoService.h"
#include "Message.h"
#include "vorlix_nw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace vorlix::nw;
using testing::ElementsAreArray;

namespace {

// The whole block as a vector: the header and then dataSize bytes of data, size() bytes in all.
std::vector<std::uint8_t> bytesOf(const Message& m) { return {m.header(), m.header() + m.size()}; }

// The C handle is taken to be the Message's own address; the exported copy below is cast back the
// same way.
vorlix_nw_message* handle(Message* m) { return reinterpret_cast<vorlix_nw_message*>(m); }

// Fills the header fields in order: command, flags, the byte at offset 5, error code, request id,
// data size. That byte (0xAB) and id 77 are arbitrary and only checked to survive.
MessageHeader receivedHeader(std::uint8_t flags, std::uint16_t errorCode, std::uint32_t dataSize) {
    return MessageHeader{0x1234, flags, 0xAB, errorCode, 77, dataSize};
}

}  // namespace

TEST(Message, FirstRequestOfTheProcessHasTheDocumentedWireBytes) {
    // The counter is advanced before use, so from 0 the first request gets id 1.
    requestIdCounter = 0;
    const std::uint8_t data[] = {0x61, 0x62, 0x63};
    auto m = newRequest(0x12345678, 3, data);
    // Command 0x12345678 little-endian, flags 0x50, a zero byte, a zero error code, request id 1,
    // data size 3, then the three data bytes: a 16-byte header plus 3 gives 19.
    const std::vector<std::uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
    EXPECT_THAT(bytesOf(*m), ElementsAreArray(expected));
    EXPECT_EQ(m->size(), 19u);
}

TEST(Message, FreshMessagesCarryTheirTypeErrorFlagAndPriorityOne) {
    struct Case {
        const char* name;
        std::unique_ptr<Message> message;
        std::uint8_t flags;
        int type;
        std::uint16_t errorCode;
    };
    // Type sits in the top two flag bits and priority in bits 4 and 5, so 0x50, 0x90 and 0xD0 are
    // types 1, 2 and 3 at priority 1. The low bit marks an error: 0x91. An error code of 0 sets no
    // error bit.
    Case cases[] = {
        {"request", newRequest(300, 0, nullptr), 0x50, 1, 0},
        {"response", newResponse(9, 300, 0, nullptr), 0x90, 2, 0},
        {"error response", newErrorResponse(9, 300, 7, 0, nullptr), 0x91, 2, 7},
        {"error response with code 0", newErrorResponse(9, 300, 0, 0, nullptr), 0x90, 2, 0},
        {"event", newEvent(300, 0, nullptr), 0xD0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message->header()[4], c.flags);
        // The byte at offset 5 is zero in every freshly made message.
        EXPECT_EQ(c.message->header()[5], 0);
        EXPECT_EQ(c.message->type(), c.type);
        EXPECT_EQ(c.message->priority(), 1);
        EXPECT_EQ(c.message->isError(), c.errorCode != 0);
        EXPECT_EQ(c.message->errorCode(), c.errorCode);
    }
}

TEST(Message, EventsCarryIdZeroAndLeaveTheCounterAlone) {
    // An event takes id 0 without advancing the counter, so the next request still gets 41 + 1.
    requestIdCounter = 41;
    auto event = newEvent(500, 0, nullptr);
    EXPECT_EQ(event->requestId(), 0u);
    EXPECT_EQ(newRequest(500, 0, nullptr)->requestId(), 42u);
}

TEST(Message, RequestIdsWrapFromTheLargestValueToZero) {
    // The counter is unsigned 32-bit: 0xFFFFFFFE + 1, then wraps to 0, then 1, with id 0 handed
    // out like any other.
    requestIdCounter = 0xFFFFFFFE;
    EXPECT_EQ(newRequest(256, 0, nullptr)->requestId(), 0xFFFFFFFFu);
    EXPECT_EQ(newRequest(256, 0, nullptr)->requestId(), 0u);
    EXPECT_EQ(newRequest(256, 0, nullptr)->requestId(), 1u);
}

TEST(Message, DataSizeLimitIsInclusiveAndARefusedRequestUsesUpItsId) {
    // From 100, the largest allowed request gets 101. The refused one takes 102 before it throws,
    // and forReceiving assigns no id, so the next request is 103.
    requestIdCounter = 100;
    auto largest = newRequest(256, maxDataSize, nullptr);
    EXPECT_EQ(largest->dataSize(), maxDataSize);
    EXPECT_EQ(largest->requestId(), 101u);
    // Frees the maxDataSize block before the remaining requests are made.
    largest.reset();

    try {
        newRequest(256, maxDataSize + 1, nullptr);
        FAIL() << "an oversized request was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Message too large");
    }
    EXPECT_THROW(Message::forReceiving(receivedHeader(0x50, 0, maxDataSize + 1)), std::runtime_error);
    EXPECT_EQ(newRequest(256, 0, nullptr)->requestId(), 103u);
}

TEST(Message, CreationExportsLeaveTheOutputAloneWhenTheSizeIsRefused) {
    // A pointer value that is never dereferenced; it only shows that a refused creation writes
    // nothing to the output.
    auto* sentinel = reinterpret_cast<vorlix_nw_message*>(0x1);
    vorlix_nw_message* out = sentinel;
    EXPECT_EQ(vorlix_nw_message_new_request(&out, 256, maxDataSize + 1, nullptr), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(vorlix_nw_message_new_response(&out, 1, 256, maxDataSize + 1, nullptr), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(vorlix_nw_message_new_error_response(&out, 1, 256, 1, maxDataSize + 1, nullptr), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(vorlix_nw_message_new_event(&out, 256, maxDataSize + 1, nullptr), VORLIX_NW_STATUS_FAILED);
    EXPECT_EQ(out, sentinel);

    // A null output pointer is reported as NULL_ARGUMENT, not as a failed size.
    EXPECT_EQ(vorlix_nw_message_new_event(nullptr, 256, 0, nullptr), VORLIX_NW_STATUS_NULL_ARGUMENT);
}

TEST(Message, EmptyDataPointsJustPastTheHeaderAndNullDataKeepsTheSize) {
    const std::uint8_t ignored[] = {1, 2, 3};
    // With a data size of 0 the data pointer is ignored, and data() points at offset 16, one past
    // the header.
    auto empty = newEvent(256, 0, ignored);
    EXPECT_EQ(empty->data(), empty->header() + 16);
    EXPECT_EQ(empty->size(), 16u);

    // A null data pointer with a nonzero size still makes room for the data, 1000 + 16 bytes,
    // leaving its contents unspecified.
    auto unfilled = newEvent(256, 1000, nullptr);
    EXPECT_EQ(unfilled->dataSize(), 1000u);
    EXPECT_EQ(unfilled->size(), 1016u);
}

TEST(Message, SetPriorityKeepsTwoBitsAndLeavesTheOtherFlagsAlone) {
    struct Case {
        int given;
        int stored;
    };
    // Only the two low bits of the value are kept: 4 becomes 0, 5 becomes 1, and -1 in two's
    // complement becomes 3.
    for (auto [given, stored] : {Case{0, 0}, Case{3, 3}, Case{4, 0}, Case{5, 1}, Case{-1, 3}}) {
        SCOPED_TRACE(given);
        // Bits 1 to 3 set as well, to show they survive.
        auto m = Message::forReceiving(receivedHeader(0x9F, 5, 0));
        m->setPriority(given);
        EXPECT_EQ(m->priority(), stored);
        // Masking out 0x30 compares every flag bit outside the priority field before and after the
        // call.
        EXPECT_EQ(m->header()[4] & ~0x30, 0x9F & ~0x30);
    }
}

TEST(Message, ReceivedHeaderIsKeptAsItCameAndShowsTheErrorCodeOnlyWithTheFlag) {
    // Flags 0x00 give type 0. The error code field still holds 0x2222, but errorCode() reports 0
    // because the error bit is clear.
    auto withoutFlag = Message::forReceiving(receivedHeader(0x00, 0x2222, 4));
    EXPECT_EQ(withoutFlag->type(), 0);
    EXPECT_FALSE(withoutFlag->isError());
    EXPECT_EQ(withoutFlag->errorCode(), 0);
    EXPECT_EQ(withoutFlag->header()[5], 0xAB);
    std::uint16_t field;
    std::memcpy(&field, withoutFlag->header() + 6, 2);
    EXPECT_EQ(field, 0x2222);

    auto withFlag = Message::forReceiving(receivedHeader(0x91, 0x2222, 0));
    EXPECT_TRUE(withFlag->isError());
    EXPECT_EQ(withFlag->errorCode(), 0x2222);
}

TEST(Message, CopyIsAnIndependentBlockWithTheSameBytes) {
    const char text[] = "hello";
    auto original = newResponse(5, 400, 5, text);
    // The copy constructor gives a new block holding the same bytes, not a shared pointer to the
    // old one.
    auto copy = std::make_unique<Message>(*original);
    EXPECT_EQ(bytesOf(*copy), bytesOf(*original));
    EXPECT_NE(copy->header(), original->header());

    vorlix_nw_message* exported = nullptr;
    ASSERT_EQ(vorlix_nw_message_copy(handle(original.get()), &exported), VORLIX_NW_STATUS_OK);
    // Freeing the original proves that both copies own their data.
    original.reset();
    EXPECT_EQ(std::memcmp(reinterpret_cast<Message*>(exported)->data(), "hello", 5), 0);
    EXPECT_EQ(std::memcmp(copy->data(), "hello", 5), 0);
    EXPECT_EQ(vorlix_nw_message_delete(exported), VORLIX_NW_STATUS_OK);
}

TEST(MessageExports, ReadEveryFieldOfAMessage) {
    const std::uint8_t data[] = {9, 8, 7, 6};
    vorlix_nw_message* m = nullptr;
    // For responses the request id comes before the command: id 0xAABBCCDD, command 0x10001, error
    // code 3, four data bytes.
    ASSERT_EQ(vorlix_nw_message_new_error_response(&m, 0xAABBCCDD, 0x10001, 3, 4, data), VORLIX_NW_STATUS_OK);

    uint32_t command = 0, id = 0, size = 0;
    uint8_t isError = 0;
    uint16_t errorCode = 0;
    int32_t type = 0, priority = 0;
    void* bytes = nullptr;
    EXPECT_EQ(vorlix_nw_message_command(m, &command), 0);
    EXPECT_EQ(vorlix_nw_message_request_id(m, &id), 0);
    EXPECT_EQ(vorlix_nw_message_is_error(m, &isError), 0);
    EXPECT_EQ(vorlix_nw_message_error_code(m, &errorCode), 0);
    EXPECT_EQ(vorlix_nw_message_get_type(m, &type), 0);
    // A priority of 6 keeps its low two bits, so it reads back as 2.
    EXPECT_EQ(vorlix_nw_message_set_priority(m, 6), 0);
    EXPECT_EQ(vorlix_nw_message_get_priority(m, &priority), 0);
    EXPECT_EQ(vorlix_nw_message_data_size(m, &size), 0);
    EXPECT_EQ(vorlix_nw_message_data(m, &bytes), 0);

    EXPECT_EQ(command, 0x10001u);
    EXPECT_EQ(id, 0xAABBCCDDu);
    EXPECT_EQ(isError, 1);
    EXPECT_EQ(errorCode, 3);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(priority, 2);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(bytes, data, 4), 0);
    EXPECT_EQ(vorlix_nw_message_delete(m), 0);
}

TEST(MessageExports, NullMessageIsReportedBeforeNullOutput) {
    vorlix_nw_message* m = nullptr;
    ASSERT_EQ(vorlix_nw_message_new_event(&m, 256, 0, nullptr), 0);
    uint32_t u32;
    uint8_t u8;
    uint16_t u16;
    int32_t i32;
    void* p;
    vorlix_nw_message* copy;

    struct Case {
        const char* name;
        int32_t bothNull, outputNull, messageNull;
    };
    // Each call runs as the table is built. With both pointers null, the result shows that the
    // message is checked before the output.
    const Case cases[] = {
        {"command", vorlix_nw_message_command(nullptr, nullptr), vorlix_nw_message_command(m, nullptr),
         vorlix_nw_message_command(nullptr, &u32)},
        {"request id", vorlix_nw_message_request_id(nullptr, nullptr), vorlix_nw_message_request_id(m, nullptr),
         vorlix_nw_message_request_id(nullptr, &u32)},
        {"is error", vorlix_nw_message_is_error(nullptr, nullptr), vorlix_nw_message_is_error(m, nullptr),
         vorlix_nw_message_is_error(nullptr, &u8)},
        {"error code", vorlix_nw_message_error_code(nullptr, nullptr), vorlix_nw_message_error_code(m, nullptr),
         vorlix_nw_message_error_code(nullptr, &u16)},
        {"type", vorlix_nw_message_get_type(nullptr, nullptr), vorlix_nw_message_get_type(m, nullptr),
         vorlix_nw_message_get_type(nullptr, &i32)},
        {"priority", vorlix_nw_message_get_priority(nullptr, nullptr), vorlix_nw_message_get_priority(m, nullptr),
         vorlix_nw_message_get_priority(nullptr, &i32)},
        {"data", vorlix_nw_message_data(nullptr, nullptr), vorlix_nw_message_data(m, nullptr),
         vorlix_nw_message_data(nullptr, &p)},
        {"data size", vorlix_nw_message_data_size(nullptr, nullptr), vorlix_nw_message_data_size(m, nullptr),
         vorlix_nw_message_data_size(nullptr, &u32)},
        {"copy", vorlix_nw_message_copy(nullptr, nullptr), vorlix_nw_message_copy(m, nullptr),
         vorlix_nw_message_copy(nullptr, &copy)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bothNull, VORLIX_NW_STATUS_NULL_OBJECT);
        EXPECT_EQ(c.outputNull, VORLIX_NW_STATUS_NULL_ARGUMENT);
        EXPECT_EQ(c.messageNull, VORLIX_NW_STATUS_NULL_OBJECT);
    }
    // set_priority has no output, so only the null message can be reported.
    EXPECT_EQ(vorlix_nw_message_set_priority(nullptr, 0), VORLIX_NW_STATUS_NULL_OBJECT);
    EXPECT_EQ(vorlix_nw_message_delete(nullptr), VORLIX_NW_STATUS_NULL_OBJECT);
    EXPECT_EQ(vorlix_nw_message_delete(m), VORLIX_NW_STATUS_OK);
}

// ---- Blocks and their cache ---------------------------------------------------------------

namespace {

// Data sizes are counted in mebibytes below, around the cache's size limits.
constexpr std::uint32_t mebibyte = 1024 * 1024;

// Blocks are kept only while the library is started; each test starts from an empty cache.
class MessageBlocks : public testing::Test {
protected:
    // Each test under this fixture starts the library and stops it again, so every one begins and
    // ends with an empty cache.
    void SetUp() override { vorlix_nw_init(); }
    void TearDown() override { vorlix_nw_fini(); }
};

}  // namespace

TEST(MessageBlocksAndTheLibrary, AreGivenBackToTheSystemWhenFreedBeforeTheStartOrAfterTheStop) {
    // Requires that no earlier test left the library started, since caching depends on that count.
    ASSERT_EQ(libraryInitCount(), 0);
    // An unmatched stop changes nothing either.
    vorlix_nw_fini();
    // A block freed while the library is not started goes straight back to the system and is not
    // cached.
    auto beforeStart = newEvent(256, 7 * mebibyte, nullptr);
    beforeStart.reset();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);

    vorlix_nw_init();
    auto keptWhileStarted = newEvent(256, 7 * mebibyte, nullptr);
    auto freedAfterTheStop = newEvent(256, 7 * mebibyte, nullptr);
    keptWhileStarted.reset();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 1u);
    // The stop drops the cached block, and a block freed afterwards is not kept either, so nothing
    // is cached and no bytes remain.
    vorlix_nw_fini();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);
    freedAfterTheStop.reset();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);
    EXPECT_EQ(messageBlockUse().cachedBytes, 0u);
}

TEST_F(MessageBlocks, AFreedLargeBlockIsReusedByOneMessageOnlyAndSmallOnesAreNotKept) {
    auto first = newEvent(256, mebibyte, nullptr);
    const std::uint8_t* block = first->header();
    first.reset();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 1u);

    // A cached block may serve a smaller message: the 1 MiB block is handed to the request for 100
    // bytes less. It leaves the cache, so the next 1 MiB message gets a fresh block.
    auto second = newEvent(256, mebibyte - 100, nullptr);
    auto third = newEvent(256, mebibyte, nullptr);
    EXPECT_EQ(second->header(), block);
    EXPECT_NE(third->header(), block);
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);

    // Headers and data are those of the new messages, whatever the block held before.
    std::memset(second->data(), 0x11, second->dataSize());
    auto copy = std::make_unique<Message>(*second);
    EXPECT_NE(copy->header(), second->header());
    EXPECT_EQ(bytesOf(*copy), bytesOf(*second));

    // A block for a 1000-byte message is below the size worth keeping, so freeing it caches
    // nothing.
    newEvent(256, 1000, nullptr).reset();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);
}

TEST_F(MessageBlocks, TheCacheKeepsNoMoreThanItsBlockAndByteLimits) {
    struct Case {
        const char* name;
        std::uint32_t dataSize;
        std::size_t freed;
        bool kept;
    };
    // The first case frees 8 more blocks than the block limit. The last one uses a data size 1 MiB
    // above maxCachedBlock, so its blocks are too large for the cache.
    const Case cases[] = {
        {"many small blocks", 64 * 1024, cachedBlockLimit + 8, true},
        {"a few large blocks", 20 * mebibyte, 5, true},
        {"blocks of 64 MiB messages", 64 * mebibyte, 5, true},
        {"blocks too large to keep", static_cast<std::uint32_t>(maxCachedBlock) + mebibyte, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        releaseCachedMessageBlocks();
        std::vector<std::unique_ptr<Message>> messages;
        for (std::size_t i = 0; i < c.freed; ++i)
            messages.push_back(newEvent(256, c.dataSize, nullptr));
        const MessageBlockUse inUse = messageBlockUse();
        messages.clear();
        const MessageBlockUse use = messageBlockUse();
        EXPECT_LE(use.cachedBlocks, cachedBlockLimit);
        EXPECT_LE(use.cachedBytes, cachedBytesLimit);
        // Each freed block is either cached or given back, so the live count drops by exactly the
        // number freed.
        EXPECT_EQ(use.liveBlocks, inUse.liveBlocks - c.freed);
        if (c.kept)
            EXPECT_GT(use.cachedBlocks, 0u);
        else
            EXPECT_EQ(use.cachedBlocks, 0u);
    }
}

TEST_F(MessageBlocks, ThreadsMakingAndFreeingMessagesNeverShareABlock) {
    constexpr int threadCount = 4;
    std::vector<std::thread> threads;
    std::atomic<int> damaged{0};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &damaged] {
            for (int i = 0; i < 200; ++i) {
                // Sizes of 48, 96 and 144 KiB follow one another, so blocks freed by one thread
                // fit the next messages of others.
                const std::uint32_t size = (i % 3 + 1) * 48 * 1024;
                auto message = newEvent(256, size, nullptr);
                std::memset(message->data(), t, size);
                // The copy is checked after its original is freed. A block handed to two messages
                // at once would show another thread's fill byte in it.
                auto other = std::make_unique<Message>(*message);
                message.reset();
                for (std::uint32_t at = 0; at < size; at += 4096)
                    if (other->data()[at] != t)
                        ++damaged;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(damaged.load(), 0);
}

TEST_F(MessageBlocks, AMessageBeingReceivedGetsRoomAsItsDataComes) {
    const MessageBlockUse before = messageBlockUse();
    // A received header claiming maxDataSize gets only a first room of receiveDataRoom rounded up
    // to whole pages, not a block of the claimed size.
    auto message = Message::forReceiving(receivedHeader(0x50, 0, maxDataSize));
    EXPECT_EQ(message->dataSize(), maxDataSize);
    // Rooms are whole pages.
    const std::size_t room = message->dataRoom();
    EXPECT_GE(room, receiveDataRoom);
    EXPECT_LT(room, receiveDataRoom + 4096);
    EXPECT_LE(messageBlockUse().liveBytes - before.liveBytes, headerSize + room);

    std::memset(message->data(), 0x42, room);
    // Growing at least doubles the room and moves the header and the data received so far, so the
    // first and last filled bytes keep 0x42.
    message->growDataRoom();
    EXPECT_GE(message->dataRoom(), 2 * room);
    EXPECT_LT(message->dataRoom(), 2 * room + 4096);
    EXPECT_EQ(message->header()[5], 0xAB);
    EXPECT_EQ(message->data()[0], 0x42);
    EXPECT_EQ(message->data()[room - 1], 0x42);

    // A small message gets all its room at once. A large one gets the same first room also when
    // a cached block could hold all of it, and that block stays cached.
    EXPECT_EQ(Message::forReceiving(receivedHeader(0x50, 0, 100))->dataRoom(), 100u);
    // Caches a block large enough for the whole 3 MiB message. Receiving still takes only a first
    // room and leaves that block in the cache.
    newEvent(256, 3 * mebibyte, nullptr).reset();
    const std::size_t cached = messageBlockUse().cachedBlocks;
    auto fitting = Message::forReceiving(receivedHeader(0x50, 0, 3 * mebibyte));
    EXPECT_LT(fitting->dataRoom(), receiveDataRoom + 4096);
    EXPECT_EQ(messageBlockUse().cachedBlocks, cached);

    EXPECT_THROW(Message::forReceiving(receivedHeader(0x50, 0, maxDataSize + 1)), std::runtime_error);
}

TEST_F(MessageBlocks, GrowingARoomTakesACachedBlockOfTheGrownSizeNotOneOfTheWholeMessage) {
    auto message = Message::forReceiving(receivedHeader(0x50, 0, 2 * mebibyte));
    const std::size_t room = message->dataRoom();
    // Requires that a first room is smaller than the message, or there would be nothing to grow.
    ASSERT_LT(room, 2 * mebibyte);
    for (std::size_t i = 0; i < room; ++i)
        message->data()[i] = static_cast<std::uint8_t>(i * 7);
    // Both blocks are freed into the cache: one for the whole 2 MiB message, one of exactly twice
    // the room.
    auto whole = newEvent(256, 2 * mebibyte, nullptr);
    const std::uint8_t* wholeBlock = whole->header();
    auto grown = newEvent(256, static_cast<std::uint32_t>(2 * room), nullptr);
    const std::uint8_t* grownBlock = grown->header();
    whole.reset();
    grown.reset();

    // Growth asks for the doubled room, so it takes the block of that size and leaves the
    // whole-message block cached. The filled bytes are checked every 997 to show the copy kept
    // them.
    message->growDataRoom();
    EXPECT_EQ(message->header(), grownBlock);
    EXPECT_NE(message->header(), wholeBlock);
    EXPECT_GE(message->dataRoom(), 2 * room);
    EXPECT_LT(message->dataRoom(), 2 * room + 4096);
    EXPECT_EQ(message->header()[5], 0xAB);
    for (std::size_t i = 0; i < room; i += 997)
        EXPECT_EQ(message->data()[i], static_cast<std::uint8_t>(i * 7));
}

TEST(MessageBlocksAndTheLibrary, TheLastStopOfTheLibraryFreesTheCache) {
    // Starts nest: after two starts, one stop leaves the cache in place, and only the last stop
    // empties it.
    vorlix_nw_init();
    vorlix_nw_init();
    newEvent(256, mebibyte, nullptr).reset();
    vorlix_nw_fini();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 1u);
    vorlix_nw_fini();
    EXPECT_EQ(messageBlockUse().cachedBlocks, 0u);
}
