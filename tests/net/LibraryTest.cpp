#include "EndToEndSupport.h"
#include "IoService.h"
#include "Message.h"
#include "vorlix_core.h"
#include "vorlix_nw.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

using namespace vorlix::nw;

TEST(Library, VersionRecordIsConstantAndReadableBeforeInit) {
    ASSERT_EQ(libraryInitCount(), 0);
    const vorlix_nw_version* v = vorlix_nw_get_version();
    ASSERT_EQ(v, vorlix_nw_get_version());
    const std::uint8_t expected[16] = {16, 0, 0, 0, 0, 0, 4, 0, 2, 0, 2, 0, 0, 0, 0, 0};
    static_assert(sizeof(vorlix_nw_version) == 16);
    EXPECT_EQ(std::memcmp(v, expected, 16), 0);
}

TEST(Library, NestedInitKeepsTheLibraryStartedUntilTheLastFini) {
    const unsigned inits = vorlix_core_init_calls();
    const unsigned finis = vorlix_core_fini_calls();

    vorlix_nw_init();
    IoService* loop = ioService;
    ASSERT_NE(loop, nullptr);
    vorlix_nw_init();
    EXPECT_EQ(ioService, loop);
    EXPECT_EQ(vorlix_core_init_calls(), inits + 1);

    vorlix_nw_fini();
    EXPECT_EQ(ioService, loop);
    EXPECT_EQ(vorlix_core_fini_calls(), finis);

    vorlix_nw_fini();
    EXPECT_EQ(ioService, nullptr);
    EXPECT_EQ(libraryInitCount(), 0);
    EXPECT_EQ(vorlix_core_fini_calls(), finis + 1);
}

TEST(Library, RestartBuildsANewLoopCallsTheCoreAgainAndIdsContinue) {
    const unsigned inits = vorlix_core_init_calls();

    vorlix_nw_init();
    const std::uint32_t before = newRequest(256, 0, nullptr)->requestId();
    vorlix_nw_fini();

    vorlix_nw_init();
    ASSERT_NE(ioService, nullptr);
    EXPECT_EQ(vorlix_core_init_calls(), inits + 2);
    EXPECT_EQ(newRequest(256, 0, nullptr)->requestId(), before + 1);

    // The new loop is served: a posted handler runs.
    std::promise<void> ran;
    boost::asio::post(*ioService, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    vorlix_nw_fini();
}

TEST(Library, FourThreadsServeTheLoop) {
    vorlix_nw_init();
    std::mutex mutex;
    std::condition_variable allIn;
    std::set<std::thread::id> ids;
    for (int i = 0; i < ioThreadCount; ++i) {
        boost::asio::post(*ioService, [&] {
            // Each handler holds its thread until all four are in, so four distinct threads must run them.
            std::unique_lock lock(mutex);
            ids.insert(std::this_thread::get_id());
            allIn.notify_all();
            allIn.wait(lock, [&] { return ids.size() == ioThreadCount; });
        });
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(allIn.wait_for(lock, std::chrono::seconds(10), [&] { return ids.size() == ioThreadCount; }));
    }
    vorlix_nw_fini();
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(Library, LastFiniWaitsForAHandlerStillRunning) {
    vorlix_nw_init();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    boost::asio::post(*ioService, [&] {
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    });
    started.get_future().wait();
    vorlix_nw_fini();
    EXPECT_TRUE(finished);
}

TEST(Library, PendingHandlersAreDestroyedUnrunByTheLastFini) {
    vorlix_nw_init();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::promise<void> blockerStarted;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Keep all four threads busy so the handler below cannot start before the loop is stopped.
    for (int i = 0; i < ioThreadCount; ++i)
        boost::asio::post(*ioService, [released] { released.wait(); });
    bool ran = false;
    boost::asio::post(*ioService, [held = std::move(held), &ran] { ran = true; });
    IoService* loop = ioService;
    std::thread stopper([] { vorlix_nw_fini(); });
    // The loop object lives until its threads are joined, and they are all held in the blockers.
    while (!loop->stopped())
        std::this_thread::yield();
    release.set_value();
    stopper.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

TEST(Library, UnmatchedFiniIsIgnored) {
    const unsigned finis = vorlix_core_fini_calls();
    vorlix_nw_fini();
    EXPECT_EQ(libraryInitCount(), 0);
    EXPECT_EQ(vorlix_core_fini_calls(), finis);
    vorlix_nw_init();
    EXPECT_NE(ioService, nullptr);
    vorlix_nw_fini();
}

namespace {

// While it exists no thread can be started: each would need a stack larger than the address space.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_;
};

bool aThreadStarts() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

// Started without a loop, the library makes nothing, and its last stop only finalises the core,
// wherever the start that found no threads was made.
TEST(Library, AStartThatCannotMakeItsThreadsIsMatchedByAStopThatOnlyFinalisesTheCore) {
    for (const bool restartInACallbacksStop : {false, true}) {
        SCOPED_TRACE(restartInACallbacksStop ? "the restart of a stop made from a callback" : "the first start");
        const unsigned inits = vorlix_core_init_calls();
        const unsigned finis = vorlix_core_fini_calls();
        std::optional<ThreadsCannotStart> noThreads;
        if (restartInACallbacksStop) {
            // Started with threads; a callback makes the last stop and a new start, which its
            // thread carries out once the callback has returned.
            vorlix_nw_init();
            noThreads.emplace();
            // The post is over (it touches the loop) before the loop goes.
            std::promise<void> posted;
            std::promise<void> returned;
            boost::asio::post(*ioService, [&] {
                posted.get_future().wait();
                vorlix_nw_fini();
                vorlix_nw_init();
                returned.set_value();
            });
            posted.set_value();
            returned.get_future().wait();
            // Waits until that stop and its restart are over.
            vorlix_nw_init();
            vorlix_nw_fini();
        } else {
            noThreads.emplace();
            vorlix_nw_init();
        }
        ASSERT_FALSE(aThreadStarts());
        noThreads.reset();
        EXPECT_EQ(ioService, nullptr);
        EXPECT_EQ(libraryInitCount(), 1);
        vorlix_nw_server* server = nullptr;
        EXPECT_EQ(vorlix_nw_server_new_ipv4(&server, "no loop", "127.0.0.1", 0), VORLIX_NW_STATUS_FAILED);

        vorlix_nw_fini();
        EXPECT_EQ(libraryInitCount(), 0);
        EXPECT_EQ(vorlix_core_init_calls() - inits, restartInACallbacksStop ? 2u : 1u);
        EXPECT_EQ(vorlix_core_fini_calls(), vorlix_core_init_calls() - inits + finis);
        // A new start tries again.
        vorlix_nw_init();
        EXPECT_NE(ioService, nullptr);
        vorlix_nw_fini();
    }
}

namespace {

// A UDP port on every IPv4 interface that was free a moment ago.
std::uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

}  // namespace

TEST(Library, ServersAndRespondersLeftOverTheLastFiniGiveUpTheirPortsAndCanBeDeletedLater) {
    const std::uint16_t tcpPort = e2e::freeTcpPort();
    const std::uint16_t udpPort = freeUdpPort();
    vorlix_nw_init();
    vorlix_nw_server* accepting = nullptr;
    vorlix_nw_server* idle = nullptr;
    vorlix_nw_discovery_server* responder = nullptr;
    ASSERT_EQ(vorlix_nw_server_new_ipv4(&accepting, "left", "127.0.0.1", tcpPort), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_start(accepting), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_server_new_ipv4(&idle, "idle", "127.0.0.1", 0), VORLIX_NW_STATUS_OK);
    ASSERT_EQ(vorlix_nw_discovery_server_new(&responder, "left", udpPort), VORLIX_NW_STATUS_OK);
    vorlix_nw_fini();

    // The last fini closed their ports: a new start can take them again.
    vorlix_nw_init();
    vorlix_nw_server* again = nullptr;
    vorlix_nw_discovery_server* responderAgain = nullptr;
    EXPECT_EQ(vorlix_nw_server_new_ipv4(&again, "again", "127.0.0.1", tcpPort), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_discovery_server_new(&responderAgain, "again", udpPort), VORLIX_NW_STATUS_OK);
    // The objects of the old loop do nothing more, whatever is asked of them, while a new loop runs
    // and after it is gone.
    EXPECT_EQ(vorlix_nw_server_start(idle), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_server_delete(idle), VORLIX_NW_STATUS_OK);
    if (again != nullptr) {
        EXPECT_EQ(vorlix_nw_server_delete(again), VORLIX_NW_STATUS_OK);
    }
    if (responderAgain != nullptr) {
        EXPECT_EQ(vorlix_nw_discovery_server_delete(responderAgain), VORLIX_NW_STATUS_OK);
    }
    vorlix_nw_fini();

    EXPECT_EQ(vorlix_nw_server_set_new_connection_callback(accepting, nullptr, nullptr), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_server_start(accepting), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_server_delete(accepting), VORLIX_NW_STATUS_OK);
    EXPECT_EQ(vorlix_nw_discovery_server_delete(responder), VORLIX_NW_STATUS_OK);
}

namespace {

// A server callback that deletes its server, waits until the last fini has begun taking the loop
// down, and then starts the library again (and, when asked, stops it once more).
struct StartDuringStop {
    bool alsoFini = false;
    vorlix_nw_server* server = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};

    static void onNewConnection(void* self, vorlix_nw_connection* handle) {
        auto* me = static_cast<StartDuringStop*>(self);
        vorlix_nw_connection_delete(handle);
        vorlix_nw_server_delete(me->server);
        me->entered = true;
        nettest::eventually([] { return libraryInitCount() == 0; });
        vorlix_nw_init();
        if (me->alsoFini)
            vorlix_nw_fini();
        me->returned = true;
    }
};

}  // namespace

TEST(Library, ACallbackMayStartAndStopTheLibraryWhileTheLastFiniWaitsForIt) {
    for (const bool alsoFini : {false, true}) {
        SCOPED_TRACE(alsoFini ? "init and fini" : "init");
        const unsigned inits = vorlix_core_init_calls();
        const unsigned finis = vorlix_core_fini_calls();
        vorlix_nw_init();
        StartDuringStop callback;
        callback.alsoFini = alsoFini;
        const std::uint16_t port = e2e::freeTcpPort();
        ASSERT_EQ(vorlix_nw_server_new_ipv4(&callback.server, "stop", "127.0.0.1", port), VORLIX_NW_STATUS_OK);
        ASSERT_EQ(
            vorlix_nw_server_set_new_connection_callback(callback.server, &StartDuringStop::onNewConnection, &callback),
            VORLIX_NW_STATUS_OK);
        ASSERT_EQ(vorlix_nw_server_start(callback.server), VORLIX_NW_STATUS_OK);
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ASSERT_TRUE(nettest::eventually([&] { return callback.entered.load(); }));

        auto stop = std::async(std::launch::async, [] { vorlix_nw_fini(); });
        if (stop.wait_for(nettest::patience) != std::future_status::ready) {
            // The fini waits for the callback, which waits for the fini.
            std::fprintf(stderr, "the last fini never returned\n");
            std::_Exit(EXIT_FAILURE);
        }
        EXPECT_TRUE(callback.returned);
        // The old loop was stopped and the core finalised before anything was started again.
        EXPECT_EQ(vorlix_core_fini_calls(), finis + 1);
        if (alsoFini) {
            EXPECT_EQ(libraryInitCount(), 0);
            EXPECT_EQ(ioService, nullptr);
            EXPECT_EQ(vorlix_core_init_calls(), inits + 1);
        } else {
            // The callback's start took effect once the stop was over.
            EXPECT_EQ(libraryInitCount(), 1);
            EXPECT_NE(ioService, nullptr);
            EXPECT_EQ(vorlix_core_init_calls(), inits + 2);
            vorlix_nw_fini();
        }
        ::close(peer);
    }
}

namespace {

// The process's threads. A sanitizer's runtime may add a thread of its own at the first start, so
// a baseline is taken after one start and stop.
int threadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

int threadCountAfterAStartAndStop() {
    vorlix_nw_init();
    vorlix_nw_fini();
    return threadCount();
}

}  // namespace

// A callback cannot know whether its own fini is the last: the application's may land between
// the callback's init and fini.
TEST(Library, TheLastFiniMadeFromACallbackFinishesTheStopOnceTheCallbackHasReturned) {
    const int threadsBefore = threadCountAfterAStartAndStop();
    const unsigned finis = vorlix_core_fini_calls();
    vorlix_nw_init();
    std::promise<void> callbackStarted;
    std::promise<void> applicationStopped;
    std::atomic<bool> callbackReturned{false};
    boost::asio::post(*ioService, [&] {
        vorlix_nw_init();
        callbackStarted.set_value();
        applicationStopped.get_future().wait();
        vorlix_nw_fini();
        callbackReturned = true;
    });
    callbackStarted.get_future().wait();
    vorlix_nw_fini();
    EXPECT_EQ(libraryInitCount(), 1);
    applicationStopped.set_value();
    ASSERT_TRUE(nettest::eventually([&] { return callbackReturned.load(); }));

    // A start from here waits for the stop to be over and then starts a new loop.
    vorlix_nw_init();
    EXPECT_EQ(vorlix_core_fini_calls(), finis + 1);
    ASSERT_NE(ioService, nullptr);
    std::promise<void> ran;
    boost::asio::post(*ioService, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(nettest::patience), std::future_status::ready);
    vorlix_nw_fini();
    // Every thread of both loops has ended, the one that finished the stop included.
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(vorlix_core_fini_calls(), finis + 2);
}

// The same by natural timing: callbacks make balanced pairs while the application stops, so the
// last stop falls now to the application, now to a callback.
TEST(Library, CallbacksStartingAndStoppingWhileTheApplicationStopsLeaveNoThreadBehind) {
    const int threadsBefore = threadCountAfterAStartAndStop();
    const unsigned inits = vorlix_core_init_calls();
    for (int cycle = 0; cycle < 200; ++cycle) {
        vorlix_nw_init();
        for (int i = 0; i < ioThreadCount; ++i)
            boost::asio::post(*ioService, [] {
                vorlix_nw_init();
                std::this_thread::yield();
                vorlix_nw_fini();
            });
        vorlix_nw_fini();
    }
    // The callbacks still in their pair end it; a start from here then waits for a stop still
    // finishing on a loop thread.
    ASSERT_TRUE(nettest::eventually([] { return libraryInitCount() == 0; }));
    vorlix_nw_init();
    vorlix_nw_fini();
    EXPECT_GT(vorlix_core_init_calls(), inits);
    EXPECT_EQ(vorlix_core_fini_calls(), vorlix_core_init_calls());
    EXPECT_EQ(threadCount(), threadsBefore);
}
