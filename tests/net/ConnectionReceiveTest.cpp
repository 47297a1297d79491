// The read chain and the dispatch of received messages, fed byte by byte from a raw peer.
#include "ConnectionTestSupport.h"
#include "Status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

using namespace nwtest;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

class ConnectionReceive : public LibraryFixture {};

// Flag byte placed in the headers of the requests the peer sends here.
constexpr std::uint8_t requestFlags = 0x50;
// Flag byte for the responses the peer sends, as in the internal-message cases below.
constexpr std::uint8_t responseFlags = 0x90;
// Flag byte for the events the peer sends, by hand through sendHeader or in the cases below.
constexpr std::uint8_t eventFlags = 0xD0;

// Builds the exact bytes expected back for a refused request: a header carrying the given command
// and request id, flags 0x91 and data size 15, followed by the text. The header struct is copied
// raw, so the result compares byte for byte with what the peer reads. Tests therefore receive
// headerSize + 15 bytes for each answer.
std::vector<std::uint8_t> unknownCommandAnswer(std::uint32_t command, std::uint32_t requestId) {
    const std::string text = "Unknown command";
    const MessageHeader header{command, 0x91, 0, 1, requestId, static_cast<std::uint32_t>(text.size())};
    std::vector<std::uint8_t> bytes(headerSize + text.size());
    std::memcpy(bytes.data(), &header, headerSize);
    std::memcpy(bytes.data() + headerSize, text.data(), text.size());
    return bytes;
}

// Counts the calls of two callback pairs and whether each call got its own pair's user data.
struct Tagged {
    // isFirst tells which pair of callbacks this object was registered with; it never changes.
    explicit Tagged(bool first) : isFirst(first) {}
    static void onFirst(void* userData, vorlix_nw_message* message) { count(userData, message, true); }
    static void onSecond(void* userData, vorlix_nw_message* message) { count(userData, message, false); }
    // Deletes the message first, since nothing here keeps it. It then counts the call on whatever
    // object userData points to. A mismatch is recorded when the function that ran belongs to the
    // other pair than that object, i.e. a callback ran with the other callback's user data.
    static void count(void* userData, vorlix_nw_message* message, bool calledAsFirst) {
        vorlix_nw_message_delete(message);
        auto* tagged = static_cast<Tagged*>(userData);
        ++tagged->calls;
        if (tagged->isFirst != calledAsFirst)
            ++tagged->mismatches;
    }
    const bool isFirst;
    // Atomic because the callbacks run on loop threads while the test thread reads the counters.
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
};

// Returns the recorded commands by value, so matchers work on a stable copy.
std::vector<std::uint32_t> commandsOf(Recorder& recorder) { return recorder.commands(); }

// Set on a thread while it is inside a call that starts a connection.
thread_local bool insideStart = false;

}  // namespace

// The event is already waiting in the socket before any start. Being the first message delivered
// after the successful start shows that the refused starts read nothing.
TEST_F(ConnectionReceive, StartRefusesUntilBothCallbacksAreSetAndReadsNothingMeanwhile) {
    Recorder recorder;
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    pair.peer.send(*newEvent(300, 2, "hi"));

    // Neither callback is set yet.
    EXPECT_EQ(vorlix_nw_connection_start(handleOf(&handle)), statusCallbacksNotSet);
    ASSERT_EQ(vorlix_nw_connection_set_message_received_callback(handleOf(&handle), &Recorder::onMessage, &recorder),
              statusOk);
    // Only the message callback is set, which is still not enough.
    EXPECT_EQ(vorlix_nw_connection_start(handleOf(&handle)), statusCallbacksNotSet);
    ASSERT_EQ(vorlix_nw_connection_set_connection_lost_callback(handleOf(&handle), &Recorder::onLost, &recorder),
              statusOk);
    EXPECT_EQ(vorlix_nw_connection_start(handleOf(&handle)), statusOk);

    ASSERT_TRUE(recorder.waitForMessages(1));
    EXPECT_EQ(recorder.messages()[0]->command(), 300u);
}

TEST_F(ConnectionReceive, ASecondStartRunsNoSecondReadChain) {
    Recorder recorder;
    auto pair = startedPair(recorder);
    // Starting again on an already started pair must keep reporting statusOk.
    EXPECT_EQ(pair.connection->start(), statusOk);
    EXPECT_EQ(pair.connection->start(), statusOk);

    // Two chains would share the header buffer and tear these apart.
    constexpr int count = 200;
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < count; ++i) {
        // Each event carries its own command as its 4 data bytes. A header paired with another
        // message's data then shows up as a mismatch in the memcmp below.
        const std::uint32_t value = 1000 + i;
        // The header's first field is the command (see the MessageHeader initialiser in
        // unknownCommandAnswer), so header and data start with the same 4 bytes.
        pair.peer.send(*newEvent(value, sizeof value, &value));
        expected.push_back(value);
    }
    ASSERT_TRUE(recorder.waitForMessages(count));
    // Closing the peer ends the read chain; a single chain must report exactly one loss.
    pair.peer.close();
    ASSERT_TRUE(recorder.waitForLoss());
    ASSERT_TRUE(endsAndIsDestroyed(pair.connection));
    // Order matters too: one chain dispatches in arrival order.
    EXPECT_THAT(commandsOf(recorder), ElementsAreArray(expected));
    for (const auto& m : recorder.messages())
        EXPECT_EQ(std::memcmp(m->data(), m->header(), 4), 0);
    EXPECT_EQ(recorder.lostCount(), 1);
}

TEST_F(ConnectionReceive, AMessageWithoutDataIsDispatchedRightAfterItsHeader) {
    Recorder recorder;
    auto pair = startedPair(recorder);

    // Nothing follows the header until the message has been dispatched.
    pair.peer.sendHeader(300, eventFlags, 0, 0);
    ASSERT_TRUE(recorder.waitForMessages(1));
    // The header announced zero bytes of data, and the message carries none.
    EXPECT_EQ(recorder.messages()[0]->dataSize(), 0u);

    auto next = newEvent(301, 3, "abc");
    pair.peer.send(*next);
    ASSERT_TRUE(recorder.waitForMessages(2));
    // The message after the empty one is framed from the very next byte.
    EXPECT_EQ(bytesOf(*recorder.messages()[1]), bytesOf(*next));
}

TEST_F(ConnectionReceive, DataThatComesInPiecesAfterItsHeaderIsDeliveredWholeAndTheStreamStaysFramed) {
    // 3 << 20 = 3,145,728 bytes, enough to outgrow the socket buffers named in the cases below.
    std::vector<std::uint8_t> data(3u << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
    const auto small = bytesOf(*newEvent(300, 8, "abcdefgh"));
    const auto large = bytesOf(*newEvent(301, static_cast<std::uint32_t>(data.size()), data.data()));
    const auto empty = bytesOf(*newEvent(302, 0, nullptr));
    // A read for a header takes a few hundred bytes more: data that ends inside them, with part of
    // the next header behind it, and data that goes on past them.
    const auto withinReadAhead = bytesOf(*newEvent(303, 230, data.data()));
    const auto pastReadAhead = bytesOf(*newEvent(304, 1000, data.data()));
    // Each case sends its message and then `small`, pausing at the cuts, which count from the
    // start of that stream.
    struct Case {
        const char* name;
        // Refers to the vectors above, which outlive the loop.
        const std::vector<std::uint8_t>& bytes;
        // Absolute, ascending offsets into the stream. For {headerSize + 2, headerSize + 5}, the
        // test sends headerSize + 2 bytes, then 3 bytes, then everything left.
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"the header alone, then the data", small, {headerSize}},
        {"the header with part of the data, then the rest", small, {headerSize + 3}},
        {"the data in three pieces", small, {headerSize + 2, headerSize + 5}},
        {"the end of the data with part of the next header, then the rest", small, {small.size() + 5}},
        {"the end of the data with the next header, then its data", small, {small.size() + headerSize}},
        {"a message without data right before the next one", empty, {}},
        {"data that ends just after the header's read, with the next message behind it", withinReadAhead, {}},
        {"data longer than the header's read takes", pastReadAhead, {}},
        {"data longer than the header's read takes, paused inside it", pastReadAhead, {headerSize + 500}},
        {"a message larger than the socket buffers, paused inside its data",
         large,
         {headerSize + 1000, large.size() / 2}},
        {"a message larger than the socket buffers, with the next one right behind it", large, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = startedPair(recorder);
        // The message under test is followed by `small`, so the framing after it is checked as
        // well.
        std::vector<std::uint8_t> stream = c.bytes;
        stream.insert(stream.end(), small.begin(), small.end());
        std::size_t sent = 0;
        for (const std::size_t cut : c.cuts) {
            pair.peer.send(stream.data() + sent, cut - sent);
            sent = cut;
            // Time for the connection to take what is there before the rest comes.
            std::this_thread::sleep_for(20ms);
        }
        pair.peer.send(stream.data() + sent, stream.size() - sent);
        // Both messages must arrive; a framing error would hold back or corrupt the second.
        ASSERT_TRUE(recorder.waitForMessages(2));
        // Compared as a whole, so that a failure does not print megabytes.
        EXPECT_TRUE(bytesOf(*recorder.messages()[0]) == c.bytes);
        // The trailing message must be intact whatever happened before it.
        EXPECT_EQ(bytesOf(*recorder.messages()[1]), small);
    }
}

TEST_F(ConnectionReceive, AnOversizedHeaderEndsReadingAsALossWhileOtherConnectionsGoOn) {
    // More refusals than the loop has threads: none of them may take a thread down.
    for (int i = 0; i < ioThreadCount + 1; ++i) {
        SCOPED_TRACE(i);
        Recorder recorder;
        auto pair = startedPair(recorder);
        // The data size is one above the limit, so the header alone is enough to refuse.
        pair.peer.sendHeader(300, eventFlags, 0, maxDataSize + 1);
        // This event follows the bad header and must never be dispatched, as checked below.
        pair.peer.send(*newEvent(301, 0, nullptr));
        ASSERT_TRUE(recorder.waitForLoss());
        // The peer is told too: the stream ends for it while the connection still exists.
        EXPECT_TRUE(pair.peer.streamEnds());
        ASSERT_TRUE(endsAndIsDestroyed(pair.connection));
        // Nothing is delivered from a refused stream, not even the valid event behind the header.
        EXPECT_EQ(recorder.messageCount(), 0u);
        EXPECT_EQ(recorder.lostCount(), 1);
    }
    // A fresh connection made after all the refusals still answers an internal request and
    // dispatches an event. This shows the loop threads kept running.
    Recorder recorder;
    auto other = startedPair(recorder);
    other.peer.sendHeader(7, requestFlags, 42, 0);
    EXPECT_EQ(other.peer.receive(headerSize + 15), unknownCommandAnswer(7, 42));
    other.peer.send(*newEvent(302, 0, nullptr));
    EXPECT_TRUE(recorder.waitForMessages(1));
}

TEST_F(ConnectionReceive, APeerThatGoesAwayIsReportedOnceAndNoPartialMessageIsDispatched) {
    const auto complete = bytesOf(*newEvent(300, 4, "data"));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sentFirst;
        bool reset;
        // How many complete messages must reach the callback before the loss.
        std::size_t dispatched;
    };
    const Case cases[] = {
        {"end of stream between two messages", complete, false, 1},
        {"end of stream in the middle of the data", {complete.begin(), complete.end() - 2}, false, 0},
        {"end of stream in the middle of a header", {complete.begin(), complete.begin() + 7}, false, 0},
        {"end of stream before anything", {}, false, 0},
        {"reset", {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = startedPair(recorder);
        if (!c.sentFirst.empty())
            pair.peer.send(c.sentFirst);
        // Waiting first keeps the close from racing the dispatch of the complete message.
        if (c.dispatched > 0) {
            ASSERT_TRUE(recorder.waitForMessages(c.dispatched));
        }
        // A reset drops the connection abruptly, while close ends the stream normally; both must
        // be reported as one loss.
        if (c.reset)
            pair.peer.reset();
        else
            pair.peer.close();
        ASSERT_TRUE(recorder.waitForLoss());
        ASSERT_TRUE(endsAndIsDestroyed(pair.connection));
        // A header or data cut short by the end of the stream is never dispatched.
        EXPECT_EQ(recorder.messageCount(), c.dispatched);
        EXPECT_EQ(recorder.lostCount(), 1);
    }
}

TEST_F(ConnectionReceive, StopEndsReadingWithoutReportingALoss) {
    Recorder recorder;
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    recorder.attachTo(*pair.connection);
    ASSERT_EQ(pair.connection->start(), statusOk);
    pair.peer.send(*newEvent(300, 0, nullptr));
    ASSERT_TRUE(recorder.waitForMessages(1));

    // stop goes through the C API on the handle.
    EXPECT_EQ(vorlix_nw_connection_stop(handleOf(&handle)), statusOk);
    // Drops the handle's reference so that endsAndIsDestroyed can see the connection go.
    handle.connection.reset();
    ASSERT_TRUE(endsAndIsDestroyed(pair.connection));
    // The peer closes only after the connection is gone, so no loss can be reported for it.
    pair.peer.close();
    EXPECT_EQ(recorder.lostCount(), 0);
    EXPECT_EQ(recorder.messageCount(), 1u);
}

TEST_F(ConnectionReceive, StopFromInsideTheCallbackEndsReadingBeforeTheNextMessage) {
    struct Stopper {
        Recorder recorder;
        Connection* connection = nullptr;
        static void onMessage(void* self, vorlix_nw_message* message) {
            auto* stopper = static_cast<Stopper*>(self);
            // The stop comes before the message is recorded; reading must already be ended for
            // 301.
            stopper->connection->stop();
            stopper->recorder.add(adopt(message));
        }
    } stopper;
    auto pair = connectedPair();
    stopper.connection = pair.connection.get();
    pair.connection->setMessageReceivedCallback(&Stopper::onMessage, &stopper);
    pair.connection->setConnectionLostCallback(&Recorder::onLost, &stopper.recorder);
    // Both events are queued before the start, so they can arrive in the same read. Stopping must
    // still keep 301 from being dispatched.
    pair.peer.send(*newEvent(300, 0, nullptr));
    pair.peer.send(*newEvent(301, 0, nullptr));
    ASSERT_EQ(pair.connection->start(), statusOk);

    ASSERT_TRUE(endsAndIsDestroyed(pair.connection));
    pair.peer.close();
    // Only the message whose callback called stop was dispatched.
    EXPECT_THAT(commandsOf(stopper.recorder), ElementsAre(300));
    EXPECT_EQ(stopper.recorder.lostCount(), 0);
}

TEST_F(ConnectionReceive, InternalRequestsAreRefusedWithUnknownCommandAndOtherInternalMessagesGetNoAnswer) {
    Recorder recorder;
    auto pair = startedPair(recorder);

    struct Case {
        const char* name;
        std::uint32_t command;
        std::uint8_t flags;
        std::uint32_t requestId;
        bool answered;
    };
    const Case cases[] = {
        {"request 0", 0, requestFlags, 11, true},
        {"request 1", 1, requestFlags, 12, true},
        {"request 255 with data", 255, requestFlags, 13, true},
        {"request with the error bit and priority 3", 9, 0x71, 14, true},
        {"event 5", 5, eventFlags, 15, false},
        {"response 5", 5, responseFlags, 16, false},
        {"type 0", 5, 0x10, 17, false},
        {"request 256 goes to the application", 256, requestFlags, 18, false},
    };
    for (const auto& c : cases) {
        const std::uint8_t data[] = {1, 2, 3};
        // Only command 255 carries data (3 bytes). That data must be consumed with the refused
        // request so the next header is still framed.
        pair.peer.sendHeader(c.command, c.flags, c.requestId, c.command == 255 ? 3 : 0);
        if (c.command == 255)
            pair.peer.send(data, sizeof data);
    }
    // A last request shows where the answers end.
    pair.peer.sendHeader(254, requestFlags, 99, 0);

    for (const auto& c : cases) {
        if (!c.answered)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pair.peer.receive(headerSize + 15), unknownCommandAnswer(c.command, c.requestId));
    }
    EXPECT_EQ(pair.peer.receive(headerSize + 15), unknownCommandAnswer(254, 99));
    // Of all the cases, only command 256 reached the application.
    EXPECT_THAT(commandsOf(recorder), ElementsAre(256));
}

TEST_F(ConnectionReceive, ClearingTheCallbackAfterStartDropsApplicationMessagesAndServesTheRest) {
    Recorder recorder;
    auto pair = startedPair(recorder);
    // A null callback with null user data, set while reading is already running.
    pair.connection->setMessageReceivedCallback(nullptr, nullptr);

    // This application event has nowhere to go and must be dropped, as the count at the end shows.
    pair.peer.send(*newEvent(300, 5, "freed"));
    pair.peer.sendHeader(7, requestFlags, 21, 0);
    // Internal requests are still answered without a message callback.
    EXPECT_EQ(pair.peer.receive(headerSize + 15), unknownCommandAnswer(7, 21));

    auto request = newRequest(400, 0, nullptr);
    const std::uint32_t id = request->requestId();
    // The wait runs on another thread, because the peer has to answer from this one.
    auto waiting = std::async(std::launch::async, [&, request = std::move(request)]() mutable {
        return pair.connection->sendMessageAndWaitForResponse(std::move(request), 10.0);
    });
    // The peer reads the request to learn it went out, then answers with the same id.
    EXPECT_EQ(pair.peer.receiveMessage()->requestId(), id);
    pair.peer.send(*newResponse(id, 400, 2, "ok"));
    // The response goes to the waiting sender, not to the cleared callback.
    auto response = waiting.get();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->dataSize(), 2u);
    EXPECT_EQ(recorder.messageCount(), 0u);
}

TEST_F(ConnectionReceive, AnExceptionFromTheCallbackIsSwallowedAndReadingGoesOn) {
    struct Throwing {
        static void onMessage(void* self, vorlix_nw_message* message) {
            // The message is recorded before the throw, so counting 301 proves that reading went
            // on after the exception.
            static_cast<Recorder*>(self)->add(adopt(message));
            throw std::runtime_error("application failure");
        }
    };
    Recorder recorder;
    auto pair = connectedPair();
    pair.connection->setMessageReceivedCallback(&Throwing::onMessage, &recorder);
    pair.connection->setConnectionLostCallback(&Recorder::onLost, &recorder);
    ASSERT_EQ(pair.connection->start(), statusOk);
    pair.peer.send(*newEvent(300, 0, nullptr));
    pair.peer.send(*newEvent(301, 0, nullptr));
    ASSERT_TRUE(recorder.waitForMessages(2));
    EXPECT_THAT(commandsOf(recorder), ElementsAre(300, 301));
}

TEST_F(ConnectionReceive, ACallbackIsNeverCalledWithTheOtherCallbacksUserData) {
    Tagged first(true);
    Tagged second(false);
    Recorder lost;
    auto pair = connectedPair();
    pair.connection->setMessageReceivedCallback(&Tagged::onFirst, &first);
    pair.connection->setConnectionLostCallback(&Recorder::onLost, &lost);
    ASSERT_EQ(pair.connection->start(), statusOk);

    constexpr int count = 2000;
    std::atomic<bool> done{false};
    // Keeps swapping function and user data together. A call that got the function from one swap
    // and the user data from another is counted as a mismatch.
    std::thread flipper([&] {
        for (bool useFirst = false; !done; useFirst = !useFirst) {
            if (useFirst)
                pair.connection->setMessageReceivedCallback(&Tagged::onFirst, &first);
            else
                pair.connection->setMessageReceivedCallback(&Tagged::onSecond, &second);
        }
    });
    const auto event = bytesOf(*newEvent(300, 0, nullptr));
    for (int i = 0; i < count; ++i)
        pair.peer.send(event);
    // Every event is dispatched exactly once across both pairs, whatever the swaps did.
    EXPECT_TRUE(eventually([&] { return first.calls + second.calls == count; }));
    // The flipper stops only after all calls are in, so swaps cover the whole run.
    done = true;
    flipper.join();
    EXPECT_EQ(first.mismatches + second.mismatches, 0);
}

TEST_F(ConnectionReceive, AStartedConnectionWhoseHandleIsDeletedReadsOnUntilThePeerGoes) {
    Recorder recorder;
    auto pair = connectedPair();
    std::weak_ptr<TestConnection> watch = pair.connection;
    // The connection's only strong reference moves into the handle; watch does not keep it alive.
    auto* handle = new ConnectionHandle{std::move(pair.connection)};
    recorder.attachTo(*handle->connection);
    ASSERT_EQ(vorlix_nw_connection_start(handleOf(handle)), statusOk);
    // Deleting the handle of a started connection succeeds.
    ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);

    pair.peer.send(*newEvent(300, 0, nullptr));
    ASSERT_TRUE(recorder.waitForMessages(1));
    // Something other than the deleted handle keeps the connection alive while reading goes on.
    EXPECT_FALSE(watch.expired());
    pair.peer.close();
    ASSERT_TRUE(recorder.waitForLoss());
    // Once the peer has gone and the loss is reported, nothing holds the connection any more.
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

// A plain test without the fixture, so init and fini are called here by hand.
TEST(ConnectionLife, TheLastFiniDestroysAStartedConnectionThatNobodyHolds) {
    vorlix_nw_init();
    Recorder recorder;
    auto pair = connectedPair();
    std::weak_ptr<TestConnection> watch = pair.connection;
    recorder.attachTo(*pair.connection);
    ASSERT_EQ(pair.connection->start(), statusOk);
    // After this reset the test holds no reference; only the started connection's own reading
    // keeps it alive.
    pair.connection.reset();
    EXPECT_FALSE(watch.expired());
    // fini destroys the connection, and it reports no loss while doing so.
    vorlix_nw_fini();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(recorder.lostCount(), 0);
}

// Callbacks may run on the thread that set them when that is a loop thread (set from inside a
// callback), but never inside the start itself, even with messages already waiting.
TEST_F(ConnectionReceive, NoCallbackRunsInsideTheStartWhateverThreadStartsIt) {
    struct Inside {
        std::atomic<int> calls{0};
        std::atomic<int> callsInsideStart{0};
        static void onMessage(void* self, vorlix_nw_message* message) {
            vorlix_nw_message_delete(message);
            auto* inside = static_cast<Inside*>(self);
            if (insideStart)
                ++inside->callsInsideStart;
            ++inside->calls;
        }
        static void onLost(void*) {}
    };
    // All 50 events are sent before the callbacks are set and before the start.
    constexpr int waiting = 50;
    for (const bool fromLoop : {false, true}) {
        SCOPED_TRACE(fromLoop ? "started on a loop thread" : "started on an application thread");
        Inside inside;
        auto pair = connectedPair();
        for (int i = 0; i < waiting; ++i)
            pair.peer.send(*newEvent(300, 0, nullptr));
        pair.connection->setMessageReceivedCallback(&Inside::onMessage, &inside);
        pair.connection->setConnectionLostCallback(&Inside::onLost, nullptr);
        // Nothing was read before the start, so everything sent waits in the socket now.
        auto startIt = [&] {
            // The flag is thread_local, so it marks only this thread and only during start. A
            // callback that sees it set ran inside the start.
            insideStart = true;
            EXPECT_EQ(pair.connection->start(), statusOk);
            insideStart = false;
        };
        if (fromLoop) {
            std::promise<void> started;
            // Posting runs the start on a loop thread. The test waits on the promise so the check
            // below follows the start.
            boost::asio::post(*ioService, [&] {
                startIt();
                started.set_value();
            });
            started.get_future().wait();
        } else {
            startIt();
        }
        // All waiting events must still be delivered, only after the start has returned.
        ASSERT_TRUE(eventually([&] { return inside.calls == waiting; }));
        EXPECT_EQ(inside.callsInsideStart, 0);
        // Stopped before `inside` and the pair go out of scope at the end of the iteration.
        pair.connection->stop();
    }
}
