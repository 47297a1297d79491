// The send side of a connection, watched from a raw peer that reads exact bytes.
#include "ConnectionTestSupport.h"
#include "Status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <functional>
#include <numeric>
#include <string>
#include <thread>

using namespace nwtest;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Each test runs between vorlix_nw_init and vorlix_nw_fini through LibraryFixture, so the library
// is set up fresh for every case.
class ConnectionSend : public LibraryFixture {};

// A large message that cannot leave our socket while the peer (with small buffers) does not read.
constexpr std::uint32_t heldBackSize = 4u << 20;

// Builds an event whose data bytes count up from the low byte of the command, wrapping at 256, so
// the peer can compare every byte. For example, command 0x1A with 3 bytes gives 0x1A 0x1B 0x1C.
// With a size of 0, iota writes nothing.
std::unique_ptr<Message> event(std::uint32_t command, int priority, std::uint32_t dataSize) {
    auto message = newEvent(command, dataSize, nullptr);
    std::iota(message->data(), message->data() + dataSize, static_cast<std::uint8_t>(command));
    // The priority is set after the data is filled. Lower numbers leave earlier, as the ordering
    // tests show.
    message->setPriority(priority);
    return message;
}

// The two numbers that get_queue_status reports. The defaulted == lets one EXPECT_EQ compare both,
// and operator<< prints them when it fails.
struct Queued {
    std::uint32_t messages;
    std::uint32_t bytes;
    bool operator==(const Queued&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Queued& q) {
    return out << q.messages << " messages, " << q.bytes << " bytes";
}

Queued queued(ConnectionHandle& handle) {
    // Both fields start at zero. A failed export is recorded by EXPECT_EQ, but the test still goes
    // on with whatever was written.
    Queued q{};
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(handleOf(&handle), &q.messages, &q.bytes), statusOk);
    return q;
}

std::int32_t send(ConnectionHandle& handle, std::unique_ptr<Message> message) {
    // release() hands the message to the export before the call, so this helper keeps no reference
    // to it whatever the status.
    return vorlix_nw_connection_send_message(handleOf(&handle),
                                             reinterpret_cast<vorlix_nw_message*>(message.release()));
}

}  // namespace

TEST_F(ConnectionSend, WaitingMessagesGoOutByPriorityThenArrivalBehindTheMessageBeingWritten) {
    // The small buffers keep the 4 MiB message A in its write until the peer reads. Because the
    // queue was empty, A is the one written at once.
    auto pair = connectedPair(PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};

    struct Sent {
        std::uint32_t command;
        int priority;
        std::uint32_t dataSize;
    };
    // A is written at once and is still being written when B, C and D arrive.
    const Sent sent[] = {{0x1A, 2, heldBackSize}, {0x1B, 0, 10}, {0x1C, 1, 0}, {0x1D, 0, 3}};
    // Copies of the wire bytes are taken before send gives each message away, so arrivals can be
    // checked byte for byte.
    std::vector<std::vector<std::uint8_t>> wire;
    for (const auto& s : sent) {
        auto message = event(s.command, s.priority, s.dataSize);
        wire.push_back(bytesOf(*message));
        ASSERT_EQ(send(handle, std::move(message)), statusOk);
    }
    // Headers are not counted, and C without data counts as one message of 0 bytes.
    EXPECT_EQ(queued(handle), (Queued{4, heldBackSize + 10 + 0 + 3}));

    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        // Reading A in full is what lets its write end and the waiting messages follow.
        auto message = pair.peer.receiveMessage();
        order.push_back(message->command());
        // Commands 0x1A to 0x1D map to indexes 0 to 3 in sending order. For example, 0x1D is
        // checked against wire[3].
        const auto& expected = wire[message->command() - 0x1A];
        EXPECT_TRUE(bytesOf(*message) == expected) << "message " << message->command() << " arrived changed";
    }
    // A goes first because it was already in flight. Then the priority 0 messages B and D follow
    // in arrival order, and C with priority 1 comes last.
    EXPECT_THAT(order, ElementsAre(0x1A, 0x1B, 0x1D, 0x1C));
    // The counts fall only as writes complete on the loop's threads, after the peer has read. The
    // test therefore polls instead of checking once.
    EXPECT_TRUE(eventually([&] { return queued(handle) == Queued{0, 0}; }));
}

TEST_F(ConnectionSend, QueueStatusFillsWhicheverOutputIsGivenAndRefusesNeither) {
    auto pair = connectedPair(PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};
    // Message 300 sits in its write and 301 waits behind it. Both count, giving 2 messages and
    // heldBackSize + 7 bytes.
    ASSERT_EQ(send(handle, event(300, 1, heldBackSize)), statusOk);
    ASSERT_EQ(send(handle, event(301, 1, 7)), statusOk);

    // Both outputs start at 99, so a passing check shows the call wrote the output it was given.
    std::uint32_t messages = 99;
    std::uint32_t bytes = 99;
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(handleOf(&handle), &messages, nullptr), statusOk);
    EXPECT_EQ(messages, 2u);
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(handleOf(&handle), nullptr, &bytes), statusOk);
    EXPECT_EQ(bytes, heldBackSize + 7);
    // Only when both outputs are null is the call refused.
    EXPECT_EQ(vorlix_nw_connection_get_queue_status(handleOf(&handle), nullptr, nullptr), statusNullArgument);
}

TEST_F(ConnectionSend, RemovalTakesOnlyWaitingMessagesOfTheListedCommandsAndKeepsTheRestInOrder) {
    auto pair = connectedPair(PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};

    struct Sent {
        std::uint32_t command;
        int priority;
        std::uint32_t dataSize;
        char name;
    };
    // After removing commands 2 and 1, B, C and E go, while A stays because it is in flight. Of
    // the rest, G and H (priority 0) come first, then D (1), then F and I (2), giving "AGHDFI".
    const Sent sent[] = {
        {1, 1, heldBackSize, 'A'},  // being written: spared although command 1 is listed
        {2, 0, 1, 'B'},
        {1, 0, 2, 'C'},
        {3, 0, 4, 'G'},
        {3, 0, 8, 'H'},
        {3, 1, 16, 'D'},
        {2, 2, 32, 'E'},
        {4, 2, 64, 'F'},
        {4, 2, 128, 'I'},
    };
    std::uint32_t total = 0;
    for (const auto& s : sent) {
        auto message = event(s.command, s.priority, s.dataSize);
        // The first data byte is overwritten with the message's letter so the peer can name what
        // arrives. Every size here is at least 1, so data()[0] exists.
        message->data()[0] = static_cast<std::uint8_t>(s.name);
        total += s.dataSize;
        ASSERT_EQ(send(handle, std::move(message)), statusOk);
    }
    ASSERT_EQ(queued(handle), (Queued{9, total}));

    const std::uint32_t none[] = {1};
    // A count of zero with a real list does nothing and succeeds. A null list with a non-zero
    // count is refused, and the queue stays at 9 messages.
    EXPECT_EQ(vorlix_nw_connection_remove_messages_from_queue(handleOf(&handle), none, 0), statusOk);
    EXPECT_EQ(vorlix_nw_connection_remove_messages_from_queue(handleOf(&handle), nullptr, 5), statusNullArgument);
    EXPECT_EQ(queued(handle), (Queued{9, total}));

    const std::uint32_t commands[] = {2, 1};
    EXPECT_EQ(vorlix_nw_connection_remove_messages_from_queue(handleOf(&handle), commands, 2), statusOk);
    // Nine messages become six. The bytes lose B's 1, C's 2 and E's 32, while A's size stays
    // counted.
    EXPECT_EQ(queued(handle), (Queued{6, total - 1 - 2 - 32}));

    std::string order;
    for (int i = 0; i < 6; ++i)
        order += static_cast<char>(pair.peer.receiveMessage()->data()[0]);
    EXPECT_EQ(order, "AGHDFI");
    // The removed messages never reach the wire.
    EXPECT_TRUE(pair.peer.quietFor(20ms));
    EXPECT_TRUE(eventually([&] { return queued(handle) == Queued{0, 0}; }));
}

TEST_F(ConnectionSend, AWriteBrokenByThePeersResetHaltsSendingForGood) {
    Recorder recorder;
    // startedPair attaches the recorder and starts the connection, so the read chain runs and a
    // loss can be reported.
    auto pair = startedPair(recorder, PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};
    ASSERT_EQ(send(handle, event(300, 1, heldBackSize)), statusOk);
    ASSERT_EQ(send(handle, event(301, 0, 5)), statusOk);

    // The reset makes the in-flight write of message 300 fail. Message 301 is still waiting.
    pair.peer.reset();
    ASSERT_TRUE(recorder.waitForLoss());
    // Only the handle and the test hold it once the write and the read chain have both ended.
    ASSERT_TRUE(eventually([&] { return pair.connection.use_count() == 2; }));
    // Neither the message whose write failed nor the waiting one leaves the count.
    EXPECT_EQ(queued(handle), (Queued{2, heldBackSize + 5}));

    ASSERT_EQ(send(handle, event(302, 0, 6)), statusOk);
    // The check comes right after the send. A newly started write would hold its own reference and
    // raise the count above 2.
    EXPECT_EQ(pair.connection.use_count(), 2) << "a write was started on a halted send side";
    EXPECT_EQ(queued(handle), (Queued{3, heldBackSize + 11}));
    // The zero-size message adds one message but no bytes: 3 becomes 4, and the bytes stay
    // heldBackSize + 5 + 6.
    ASSERT_EQ(send(handle, event(303, 2, 0)), statusOk);
    EXPECT_EQ(queued(handle), (Queued{4, heldBackSize + 11}));

    // Waiting messages can still be removed; the one whose write failed stays counted.
    const std::uint32_t commands[] = {300, 301, 302, 303};
    EXPECT_EQ(vorlix_nw_connection_remove_messages_from_queue(handleOf(&handle), commands, 4), statusOk);
    // Removing 301, 302 and 303 leaves only 300, whose write failed: 1 message of heldBackSize
    // bytes.
    EXPECT_EQ(queued(handle), (Queued{1, heldBackSize}));
    // The loss is reported once, and the later sends and removals add no report.
    EXPECT_EQ(recorder.lostCount(), 1);
}

TEST_F(ConnectionSend, MessagesHandedOverBeforeStartAreWrittenAtOnce) {
    // connectedPair does not start the connection, yet the send below still writes right away.
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    auto message = event(0x4321, 3, 5);
    const auto wire = bytesOf(*message);
    ASSERT_EQ(send(handle, std::move(message)), statusOk);
    EXPECT_EQ(bytesOf(*pair.peer.receiveMessage()), wire);
}

TEST_F(ConnectionSend, ANullMessageIsRefusedAndNothingIsQueued) {
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    // Nothing is handed over, so there is nothing to free.
    EXPECT_EQ(vorlix_nw_connection_send_message(handleOf(&handle), nullptr), statusNullArgument);
    EXPECT_EQ(queued(handle), (Queued{0, 0}));
    // The short poll shows that nothing reached the wire.
    EXPECT_TRUE(pair.peer.quietFor(20ms));
}

TEST_F(ConnectionSend, EveryConnectionExportRefusesANullHandle) {
    vorlix_nw_message* message = nullptr;
    // A real message and real outputs are passed, so the null handle is the only thing each export
    // can refuse.
    ASSERT_EQ(vorlix_nw_message_new_event(&message, 300, 0, nullptr), statusOk);
    std::uint32_t value = 0;
    vorlix_nw_message* response = nullptr;
    const std::uint32_t commands[] = {300};
    const std::function<std::int32_t()> calls[] = {
        [] { return vorlix_nw_connection_set_message_received_callback(nullptr, &Recorder::onMessage, nullptr); },
        [] { return vorlix_nw_connection_set_connection_lost_callback(nullptr, &Recorder::onLost, nullptr); },
        [] { return vorlix_nw_connection_start(nullptr); },
        [] { return vorlix_nw_connection_stop(nullptr); },
        [&] { return vorlix_nw_connection_send_message(nullptr, message); },
        [&] { return vorlix_nw_connection_get_queue_status(nullptr, &value, &value); },
        [&] { return vorlix_nw_connection_remove_messages_from_queue(nullptr, commands, 1); },
        [] { return vorlix_nw_connection_delete(nullptr); },
        [&] { return vorlix_nw_connection_send_message_and_wait_for_response(nullptr, message, &response, 1.0); },
    };
    // The index in the failure message tells which export accepted the null handle.
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i](), statusNullArgument) << "export " << i;
    // Refused messages stay the caller's.
    EXPECT_EQ(vorlix_nw_message_delete(message), statusOk);
}

TEST_F(ConnectionSend, ConstructionOnASocketThatIsNotOpenFailsNamingTheSocketOption) {
    // The socket is opened and then closed, so the constructor's set_option call meets a closed
    // descriptor.
    boost::asio::ip::tcp::socket notOpen(*ioService, boost::asio::ip::tcp::v4());
    notOpen.close();
    try {
        TestConnection connection(std::move(notOpen));
        // This is reached only if construction did not throw.
        FAIL() << "constructed";
    } catch (const boost::system::system_error& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("set_option"));
        // The error code is bad_descriptor, matching a socket whose descriptor was closed.
        EXPECT_EQ(failure.code(), boost::asio::error::bad_descriptor);
    }
}

TEST_F(ConnectionSend, DeletingTheHandleOfAnIdleConnectionDestroysItDuringTheCall) {
    auto pair = connectedPair();
    std::weak_ptr<TestConnection> watch = pair.connection;
    // Moving the pointer leaves pair.connection null, so ConnectedPair's destructor returns early
    // and the handle holds the only strong reference.
    auto* handle = new ConnectionHandle{std::move(pair.connection)};
    EXPECT_EQ(vorlix_nw_connection_stop(handleOf(handle)), statusOk);  // nothing pending is no failure
    EXPECT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);
    // weak_ptr expiry shows the connection was destroyed within the delete call itself.
    EXPECT_TRUE(watch.expired());
    // Shut down for sending at once: the peer sees the end of the stream.
    char byte;
    EXPECT_LE(::recv(pair.peer.fd(), &byte, 1, 0), 0);
}

TEST_F(ConnectionSend, AConnectionWhoseHandleIsDeletedLivesOnUntilItsWriteInFlightEnds) {
    auto pair = connectedPair(PairOptions{.smallBuffers = true});
    std::weak_ptr<TestConnection> watch = pair.connection;
    // pair.connection is moved into the handle, so the pair's destructor takes no part in this
    // test.
    auto* handle = new ConnectionHandle{std::move(pair.connection)};
    ASSERT_EQ(send(*handle, event(0x77, 1, heldBackSize)), statusOk);
    ASSERT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk);
    // The write in flight still holds the connection after its handle is gone.
    EXPECT_FALSE(watch.expired());

    // The write goes on after the delete: far more arrives than the socket buffers held then.
    std::size_t received = 0;
    std::vector<std::uint8_t> buffer(1 << 16);
    // There is no poll time-out here. The loop ends only when recv returns 0 or an error, so it
    // relies on the connection ending the stream.
    for (ssize_t n; (n = ::recv(pair.peer.fd(), buffer.data(), buffer.size(), 0)) > 0;)
        received += static_cast<std::size_t>(n);
    // 1 MiB is far more than the 4096-byte buffers could have held at the time of the delete.
    EXPECT_GT(received, 1u << 20);
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

TEST_F(ConnectionSend, AWriteCutByStopEndsTheStreamSoThePeerIsNeverLeftWithATornMessage) {
    Recorder recorder;
    auto pair = startedPair(recorder, PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};
    ASSERT_EQ(send(handle, event(300, 1, heldBackSize)), statusOk);
    ASSERT_EQ(vorlix_nw_connection_stop(handleOf(&handle)), statusOk);

    std::size_t received = 0;
    // streamEnds returns true on an orderly end or on a reset, and false if the stream goes
    // silent.
    EXPECT_TRUE(pair.peer.streamEnds(&received));
    // The peer got less than one whole message of header plus 4 MiB, so the stream ended partway
    // through the write.
    EXPECT_LT(received, headerSize + heldBackSize);
    // The cut message remains counted after stop.
    EXPECT_EQ(queued(handle).messages, 1u);
    // A stop is not reported as a loss.
    EXPECT_EQ(recorder.lostCount(), 0);
}

TEST_F(ConnectionSend, SendersOnSeveralThreadsAtOnceGetEveryMessageThroughWholeAndInTheirOrder) {
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    constexpr int threads = 3;
    // 3 threads send 2000 messages each, 6000 in total, all with the same priority so each
    // thread's order must hold.
    constexpr std::uint32_t perThread = 2000;
    constexpr std::uint32_t dataSize = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < perThread; ++i) {
                auto message = event(1000 + t, 1, dataSize);
                // The first four data bytes carry the thread's sequence number in host byte order,
                // which both ends share on loopback.
                std::memcpy(message->data(), &i, sizeof i);
                EXPECT_EQ(send(handle, std::move(message)), statusOk);
            }
        });
    }
    // The peer reads as fast as it can, while the senders still send.
    std::uint32_t next[threads] = {};
    // The test thread reads all 6000 messages while the senders are still running.
    for (std::uint32_t n = 0; n < threads * perThread; ++n) {
        auto message = pair.peer.receiveMessage();
        const int t = static_cast<int>(message->command()) - 1000;
        // A command outside 1000 to 1002 means a header was read at the wrong offset.
        ASSERT_TRUE(t >= 0 && t < threads) << "torn stream at message " << n;
        ASSERT_EQ(message->dataSize(), dataSize);
        std::uint32_t sequence;
        std::memcpy(&sequence, message->data(), sizeof sequence);
        // Each sender's numbers must arrive as 0, 1, 2 and so on.
        ASSERT_EQ(sequence, next[t]++) << "sender " << t;
    }
    // The senders are joined only after every message has been read.
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(eventually([&] { return queued(handle) == Queued{0, 0}; }));
}

TEST_F(ConnectionSend, ASendWritesOnlyItsOwnMessageAndLeavesWhatOthersQueuedMeanwhileToTheLoop) {
    auto pair = connectedPair();
    auto own = event(0x51, 1, 100);
    auto other = event(0x52, 0, 100);
    const auto ownBytes = bytesOf(*own);
    const auto otherBytes = bytesOf(*other);
    // The own message has become current for its sender, which has not written it yet, when
    // another sender's message comes and waits.
    auto turn = ConnectionTestAccess::sendQueue(*pair.connection).add(std::shared_ptr<const Message>(std::move(own)));
    ASSERT_TRUE(turn.has_value());
    // Although this message has priority 0, it waits, because the own message is already current.
    pair.connection->sendMessage(std::move(other));

    // Every loop thread is parked, so whatever is left to the loop cannot run until release.
    LoopBlocker blocker;
    ASSERT_TRUE(blocker.held());
    // The own message is written on the test thread, the way sendMessage goes on once it holds the
    // turn.
    ConnectionTestAccess::writeFirst(*pair.connection, std::move(*turn));
    EXPECT_EQ(pair.peer.receive(ownBytes.size()), ownBytes);
    // Silence here shows that writeFirst stopped after its own message.
    EXPECT_TRUE(pair.peer.quietFor(20ms)) << "the sender went on with another sender's message";
    blocker.release();
    // Once the loop is released, it writes the waiting message.
    EXPECT_EQ(pair.peer.receive(otherBytes.size()), otherBytes);
}

// Why a write carries one message: whatever a write took along could neither be overtaken by a
// more urgent message nor removed any more.
TEST_F(ConnectionSend, DuringASecondWriteAPriorityZeroMessageOvertakesAndTheMessagesBehindStayRemovable) {
    auto pair = connectedPair(PairOptions{.smallBuffers = true});
    ConnectionHandle handle{pair.connection};
    // Neither of the first two can leave the socket while the peer does not read; the second is
    // small enough to share a write with the others, were writes to gather what waits.
    constexpr std::uint32_t secondSize = 512u << 10;
    // All four have priority 1. Message 1 is 4 MiB and message 2 is 512 KiB, so both are held in
    // their writes while the peer does not read.
    for (const auto& [command, dataSize] : {std::pair{1u, heldBackSize}, {2u, secondSize}, {3u, 1u}, {4u, 2u}})
        ASSERT_EQ(send(handle, event(command, 1, dataSize)), statusOk);
    // Reading all of message 1 lets its write finish and the write of message 2 begin.
    EXPECT_EQ(pair.peer.receiveMessage()->command(), 1u);
    // The first write is done: the second is in flight.
    ASSERT_TRUE(eventually([&] { return queued(handle).messages == 3; }));

    // Message 5 has priority 0, so it goes ahead of 3 but not of 2, which is already being
    // written.
    ASSERT_EQ(send(handle, event(5, 0, 4)), statusOk);
    const std::uint32_t removed[] = {4};
    // Message 4 is still waiting, so it can be removed.
    EXPECT_EQ(vorlix_nw_connection_remove_messages_from_queue(handleOf(&handle), removed, 1), statusOk);
    // Messages 2, 3 and 5 remain: 512 KiB + 1 + 4 bytes.
    EXPECT_EQ(queued(handle), (Queued{3, secondSize + 1 + 4}));

    std::vector<std::uint32_t> order;
    for (int i = 0; i < 3; ++i)
        order.push_back(pair.peer.receiveMessage()->command());
    EXPECT_THAT(order, ElementsAre(2, 5, 3));
    // The removed message 4 is never written.
    EXPECT_TRUE(pair.peer.quietFor(20ms));
    EXPECT_TRUE(eventually([&] { return queued(handle) == Queued{0, 0}; }));
}
