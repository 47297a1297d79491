// Blocking request/response calls: matching by request id, time-outs and their deadlines.
#include "ConnectionTestSupport.h"
#include "ResponseWaiting.h"
#include "Status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace nwtest;

namespace {

// Each test runs between vorlix_nw_init and vorlix_nw_fini through LibraryFixture.
class ConnectionWait : public LibraryFixture {};

// Builds a request through the C export with the string's bytes as its data. The raw handle is
// returned for the caller to pass on.
vorlix_nw_message* request(std::uint32_t command, const std::string& data) {
    vorlix_nw_message* message = nullptr;
    EXPECT_EQ(vorlix_nw_message_new_request(&message, command, static_cast<std::uint32_t>(data.size()), data.data()),
              statusOk);
    return message;
}

std::string textOf(const Message& message) {
    // The data is read as exactly dataSize characters, so no terminator is needed.
    return {reinterpret_cast<const char*>(message.data()), message.dataSize()};
}

// The blocking call's status, with the response adopted into a unique_ptr. The tests expect it to
// be null when no response came.
struct Answer {
    std::int32_t status;
    std::unique_ptr<Message> response;
};

// The blocking export runs on its own thread, so the test thread can act as the peer. The handle
// is captured by reference and must outlive the future.
std::future<Answer> waitInBackground(ConnectionHandle& handle, vorlix_nw_message* request, double timeout) {
    return std::async(std::launch::async, [&handle, request, timeout] {
        // The output starts non-null, so a test expecting null shows that the call wrote it.
        vorlix_nw_message* response = reinterpret_cast<vorlix_nw_message*>(1);
        const auto status =
            vorlix_nw_connection_send_message_and_wait_for_response(handleOf(&handle), request, &response, timeout);
        return Answer{status, adopt(response)};
    });
}

}  // namespace

TEST(ResponseDeadline, RoundsToWholeMillisecondsWithHalvesAwayFromZeroAndClampsTheClockRange) {
    // Stepping the system clock must neither lengthen nor cut a wait.
    static_assert(WaitClock::is_steady);
    // The epoch stands in for "now", so each deadline is the epoch plus the rounded milliseconds.
    const WaitClock::time_point epoch{};
    const auto never = std::nullopt;
    const auto earliest = WaitClock::time_point::min();
    const auto ms = [&](std::int64_t n) { return std::optional(epoch + std::chrono::milliseconds(n)); };
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::optional<WaitClock::time_point> deadline;
    };
    // Rounding examples: 0.0025 s is 2.5 ms and becomes 3, and -0.0025 s becomes -3. 0.00049 s
    // becomes 0, and NaN gives a deadline of now. 1e10 s is 1e13 ms, which fits in 64 bits, but
    // 1e22 ns does not, so it means no deadline. Negative values too large to fit clamp to the
    // clock's minimum.
    const Case cases[] = {
        {0.0025, ms(3)},       {0.0005, ms(1)},    {1.0005, ms(1001)}, {-0.0025, ms(-3)},
        {-0.0005, ms(-1)},     {0.00049, ms(0)},   {0.0, ms(0)},       {std::nan(""), ms(0)},
        {infinity, never},     {1e300, never},     {1e10, never},  // the milliseconds fit, the nanoseconds do not
        {-infinity, earliest}, {-1e300, earliest}, {-1e10, earliest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(responseDeadline(c.seconds, epoch), c.deadline);
    }

    // The latest point is one second before the clock's maximum. Two more seconds would overflow,
    // which means no deadline, while half a second still fits.
    const auto late = WaitClock::time_point::max() - std::chrono::seconds(1);
    EXPECT_EQ(responseDeadline(2.0, late), never);
    EXPECT_EQ(responseDeadline(0.5, late), late + std::chrono::milliseconds(500));
}

TEST(Waiters, CallersWatchOnlyWhileTheyFitTheProcessorsThatTheLoopLeavesOver) {
    struct Case {
        const char* name;
        unsigned processors;
        unsigned watchLimit;
    };
    // The watch limit is the number of processors left after the loop's threads, and 0 when none
    // are left or the count is unknown.
    const Case cases[] = {
        {"eight processors", 8, 8 - ioThreadCount},
        {"one more than the loop's threads", ioThreadCount + 1, 1},
        {"as many as the loop's threads", ioThreadCount, 0},
        {"fewer than the loop's threads", 2, 0},
        {"unknown", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Waiters::watchLimitFor(c.processors), c.watchLimit);
    }

    // With a limit of 2, the first two live entries may watch and a third alive at the same time
    // may not.
    Waiters waiters(2);
    auto first = std::make_unique<Waiters::Entry>(waiters);
    auto second = std::make_unique<Waiters::Entry>(waiters);
    auto third = std::make_unique<Waiters::Entry>(waiters);
    EXPECT_TRUE(first->mayWatch());
    EXPECT_TRUE(second->mayWatch());
    EXPECT_FALSE(third->mayWatch());
    // A caller that comes while two still wait sleeps at once; once only one waits, it watches.
    first.reset();
    EXPECT_FALSE(Waiters::Entry(waiters).mayWatch());
    third.reset();
    // Only the second entry still lives, so the new one is the second watcher and may watch.
    EXPECT_TRUE(Waiters::Entry(waiters).mayWatch());
}

TEST(Waiters, CallersWaitingForTheirAnswersUseUpTheWatchUntilTheyReturn) {
    const unsigned limit = Waiters::watchLimitFor(std::thread::hardware_concurrency());
    // With a limit of 0, mayWatch is false from the start, so the test has nothing to show.
    if (limit == 0)
        GTEST_SKIP() << "the loop's threads leave no processor over for watching";
    const auto mayWatch = [] { return Waiters::Entry(responseWaiters()).mayWatch(); };
    EXPECT_TRUE(mayWatch());
    std::vector<std::shared_ptr<WaitInfo>> records;
    std::vector<std::thread> callers;
    for (unsigned i = 0; i < limit; ++i) {
        records.push_back(std::make_shared<WaitInfo>(i));
        // Each caller waits with no deadline, so only the test's completion below can end its
        // wait.
        callers.emplace_back([record = records.back()] { waitForResponse(*record, std::nullopt); });
    }
    // The callers register on their own threads, so the test polls until the limit is used up.
    EXPECT_TRUE(eventually([&] { return !mayWatch(); }));
    for (const auto& record : records) {
        {
            // ended is set under the record's mutex, then answered is set and the condition
            // notified, so a caller sees the end whether it watches or sleeps.
            std::lock_guard lock(record->mutex);
            record->ended = true;
        }
        record->answered.store(true);
        record->condition.notify_one();
    }
    for (auto& caller : callers)
        caller.join();
    // Once every caller has returned, its entry is gone and the watch is free again.
    EXPECT_TRUE(mayWatch());
}

TEST_F(ConnectionWait, TwoWaitersAnsweredInReverseOrderEachGetTheirOwnAnswer) {
    Recorder recorder;
    auto pair = startedPair(recorder);
    ConnectionHandle handle{pair.connection};

    // Both requests use command 400, so only the request ids can tell the answers apart.
    auto first = waitInBackground(handle, request(400, "first"), 10.0);
    auto second = waitInBackground(handle, request(400, "second"), 10.0);
    // The two threads race, so a and b are named by arrival order, not by which request they hold.
    auto a = pair.peer.receiveMessage();
    auto b = pair.peer.receiveMessage();
    // The later one is answered first, and with an error response.
    const std::string bText = textOf(*b) + " failed";
    // The second-read request is answered first, with error code 7.
    pair.peer.send(*newErrorResponse(b->requestId(), 400, 7, static_cast<std::uint32_t>(bText.size()), bText.data()));
    const std::string aText = textOf(*a) + " done";
    pair.peer.send(*newResponse(a->requestId(), 400, static_cast<std::uint32_t>(aText.size()), aText.data()));

    for (auto* waiter : {&first, &second}) {
        Answer answer = waiter->get();
        ASSERT_EQ(answer.status, statusOk);
        const std::string text = textOf(*answer.response);
        // The prefix check tells which request this answer belongs to. For example, "first failed"
        // starts with "first".
        const bool answeredFirst = text.rfind(textOf(*b), 0) == 0;
        const Message& asked = answeredFirst ? *b : *a;
        EXPECT_EQ(answer.response->requestId(), asked.requestId());
        EXPECT_EQ(text, textOf(asked) + (answeredFirst ? " failed" : " done"));
        EXPECT_EQ(answer.response->isError(), answeredFirst);
        EXPECT_EQ(answer.response->errorCode(), answeredFirst ? 7 : 0);
    }
    // Both responses went to their waiters, and none reached the application.
    EXPECT_EQ(recorder.messageCount(), 0u);
}

TEST_F(ConnectionWait, OnlyAResponseCompletesAWaitAndThePeersOwnMessagesWithItsIdReachTheApplication) {
    struct Case {
        const char* name;
        std::uint8_t answerFlags;
        bool isError;
    };
    // The case names say what each flag byte stands for. The error case also carries error code 9.
    const Case cases[] = {{"response", 0x90, false}, {"error response", 0x91, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = startedPair(recorder);
        ConnectionHandle handle{pair.connection};

        auto waiting = waitInBackground(handle, request(400, "asked"), 10.0);
        const std::uint32_t id = pair.peer.receiveMessage()->requestId();
        // The peer's own request, an event and a message of type 0, all with the waiter's id.
        for (const std::uint8_t flags : {0x50, 0xD0, 0x10})
            pair.peer.sendHeader(300 + flags, flags, id, 0);
        // Waiting until all three reach the recorder shows they were dispatched while the waiter
        // still waited.
        ASSERT_TRUE(recorder.waitForMessages(3));
        pair.peer.sendHeader(400, c.answerFlags, id, 0, c.isError ? 9 : 0);

        Answer answer = waiting.get();
        ASSERT_EQ(answer.status, statusOk);
        EXPECT_EQ(answer.response->type(), static_cast<int>(MessageType::Response));
        EXPECT_EQ(answer.response->isError(), c.isError);
        // Exactly the three non-response messages reached the application, and the response went
        // only to the waiter.
        ASSERT_EQ(recorder.messageCount(), 3u);
        for (const auto& m : recorder.messages())
            EXPECT_EQ(m->requestId(), id);
    }
}

TEST_F(ConnectionWait, AWaitOnAnEventIsCompletedOnlyByAResponseWithIdZero) {
    Recorder recorder;
    auto pair = startedPair(recorder);
    ConnectionHandle handle{pair.connection};

    vorlix_nw_message* event = nullptr;
    ASSERT_EQ(vorlix_nw_message_new_event(&event, 500, 0, nullptr), statusOk);
    auto waiting = waitInBackground(handle, event, 10.0);
    // The request really went out as an event.
    EXPECT_EQ(pair.peer.receiveMessage()->type(), static_cast<int>(MessageType::Event));
    pair.peer.send(*newEvent(300, 5, "event"));
    // The peer's event goes to the application and does not end the wait.
    ASSERT_TRUE(recorder.waitForMessages(1));
    // A response with id 0 is what ends a wait on an event.
    pair.peer.send(*newResponse(0, 500, 0, nullptr));

    Answer answer = waiting.get();
    ASSERT_EQ(answer.status, statusOk);
    EXPECT_EQ(answer.response->command(), 500u);
    EXPECT_EQ(recorder.messages()[0]->command(), 300u);
}

TEST_F(ConnectionWait, ATimeOutOfZeroOrBelowStillSendsTheRequestAndReturnsAtOnce) {
    Recorder recorder;
    auto pair = startedPair(recorder);
    ConnectionHandle handle{pair.connection};

    // -0.0004 s rounds to 0 ms, and NaN gives a deadline of now. So every value here gives a
    // deadline that has already arrived.
    for (const double timeout : {0.0, -0.0004, -1.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(timeout);
        const std::size_t before = recorder.messageCount();
        // .get() blocks at once, so a slow return would show up as a hang, not a late answer.
        Answer answer = waitInBackground(handle, request(400, "late"), timeout).get();
        EXPECT_EQ(answer.status, statusNoResponse);
        EXPECT_EQ(answer.response, nullptr);
        // Sent all the same; an answer after the call finds no waiter and goes to the application.
        auto sent = pair.peer.receiveMessage();
        pair.peer.send(*newResponse(sent->requestId(), 400, 0, nullptr));
        // before is taken per round, so each round checks its own late answer.
        ASSERT_TRUE(recorder.waitForMessages(before + 1));
        EXPECT_EQ(recorder.messages()[before]->requestId(), sent->requestId());
    }
}

TEST_F(ConnectionWait, AWaitEndsAtOnceWhenNoResponseCanComeAnyMore) {
    struct Case {
        const char* name;
        std::function<void(ConnectedPair<>&, ConnectionHandle*)> end;
        bool deletesHandle = false;
    };
    const Case cases[] = {
        {"the peer closes", [](auto& pair, auto*) { pair.peer.close(); }},
        {"the peer resets", [](auto& pair, auto*) { pair.peer.reset(); }},
        {"the peer sends a header that cannot be read",
         [](auto& pair, auto*) { pair.peer.sendHeader(300, 0xD0, 0, maxDataSize + 1); }},
        {"stop", [](auto&, auto* handle) { EXPECT_EQ(vorlix_nw_connection_stop(handleOf(handle)), statusOk); }},
        {"the handle is deleted while another thread waits on it",
         [](auto&, auto* handle) { EXPECT_EQ(vorlix_nw_connection_delete(handleOf(handle)), statusOk); }, true},
    };
    // Far longer than the test: only the end of the connection can end these waits.
    constexpr double longTimeOut = 60.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto pair = startedPair(recorder);
        // The handle is on the heap so the delete case can free it through the export.
        auto* handle = new ConnectionHandle{pair.connection};
        // A second reference keeps the Connection alive after the handle is deleted, so the later
        // wait still has an object to call.
        std::shared_ptr<Connection> connection = pair.connection;

        auto waiting = waitInBackground(*handle, request(400, "never answered"), longTimeOut);
        // Reading the request shows it was sent before the connection ended.
        pair.peer.receiveMessage();
        c.end(pair, handle);
        // The wait must end within patience, far short of the 60-second time-out.
        ASSERT_EQ(waiting.wait_for(patience), std::future_status::ready);
        Answer answer = waiting.get();
        EXPECT_EQ(answer.status, statusNoResponse);
        EXPECT_EQ(answer.response, nullptr);

        // A later wait on the same connection does not wait either.
        auto later = std::async(std::launch::async, [&] {
            return connection->sendMessageAndWaitForResponse(newRequest(400, 0, nullptr), longTimeOut);
        });
        ASSERT_EQ(later.wait_for(patience), std::future_status::ready);
        // On a connection that has ended, the member call returns null instead of waiting out its
        // time-out.
        EXPECT_EQ(later.get(), nullptr);
        // In the delete case the export already freed the handle.
        if (!c.deletesHandle)
            delete handle;
    }
}

TEST_F(ConnectionWait, AnAnswerStoredAfterTheDeadlineButBeforeTheWaiterWakesIsReturned) {
    Recorder recorder;
    auto pair = startedPair(recorder);

    // The test stands in for the dispatcher: it takes the record's lock while the waiter sleeps
    // and keeps it past the deadline, so the waiter wakes for its time-out only after the answer
    // is in. A slow machine may withdraw the record before the test finds it; then try longer.
    for (const double timeout : {0.05, 0.2, 1.0}) {
        auto ask = newRequest(400, 0, nullptr);
        // The id is read before the request is moved into the lambda.
        const std::uint32_t id = ask->requestId();
        auto waiting = std::async(std::launch::async, [&, ask = std::move(ask), timeout]() mutable {
            return pair.connection->sendMessageAndWaitForResponse(std::move(ask), timeout);
        });
        std::shared_ptr<Connection::WaitInfo> info;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        // The record exists only while the waiter waits. If none is found within the time-out, the
        // waiter has already given up.
        while (info == nullptr && std::chrono::steady_clock::now() < giveUp)
            info = ConnectionTestAccess::waitInfo(*pair.connection, id);
        if (info == nullptr) {
            // The waiter timed out before it could be caught, so no answer is expected and the
            // next, longer time-out is tried.
            EXPECT_EQ(waiting.get(), nullptr);
            continue;
        }
        {
            std::lock_guard lock(info->mutex);
            // Holding the lock past the deadline keeps the waiter from taking the mutex again
            // after its timed wait expires.
            std::this_thread::sleep_for(std::chrono::duration<double>(timeout) + 10ms);
            info->response = newResponse(id, 400, 0, nullptr);
            info->done = true;
        }
        // The notify comes after the lock is released, so the waiter can wake and find done set.
        info->condition.notify_one();
        auto response = waiting.get();
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->requestId(), id);
        // One caught round is enough.
        return;
    }
    FAIL() << "never caught the waiter";
}

TEST_F(ConnectionWait, NullRequestOrResponsePointerSendsNothing) {
    auto pair = connectedPair();
    ConnectionHandle handle{pair.connection};
    vorlix_nw_message* response = nullptr;
    // The call is refused before anything is sent.
    EXPECT_EQ(vorlix_nw_connection_send_message_and_wait_for_response(handleOf(&handle), nullptr, &response, 1.0),
              statusNullArgument);
    vorlix_nw_message* ask = request(400, "kept");
    // The message refused here stays the caller's, so it is deleted below.
    EXPECT_EQ(vorlix_nw_connection_send_message_and_wait_for_response(handleOf(&handle), ask, nullptr, 1.0),
              statusNullArgument);
    EXPECT_EQ(vorlix_nw_message_delete(ask), statusOk);
    // Neither call queued anything.
    EXPECT_EQ(pair.connection->queuedMessages(), 0u);
    EXPECT_TRUE(pair.peer.quietFor(20ms));
}
