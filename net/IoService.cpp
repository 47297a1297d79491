#include "IoService.h"
#include "Message.h"

#include "vorlix_core.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace vorlix::nw {

IoService* ioService = nullptr;

namespace {

std::atomic<int> initCount{0};

// The transitions between stopped and started. Never destroyed: the thread that finishes a stop
// made from a callback may still be at it while the program's exit destroys static objects.
struct Lifecycle {
    // Serialises the transitions, so that an init that only counts returns with the loop running
    // even while the first init is still building it on another thread. Never held while the
    // loop's threads are joined: a callback may call init or fini just then.
    std::mutex mutex;
    // Set while the last stop takes the loop down, outside the lock; signalled when it is done.
    bool stopping = false;
    std::condition_variable stopped;
    // The loop thread that finished a stop made from a callback (see finishesStop), once it has;
    // the next start or stop joins it, so that none of the library's threads is still running
    // when it returns.
    std::thread* finishedStopper = nullptr;
};

Lifecycle& lifecycle() {
    static auto* const state = new Lifecycle;
    return *state;
}

// True on the loop's own threads, which the stop waits for and which so must never wait for it.
thread_local bool onLoopThread = false;
// Set on the loop thread whose callback made the last stop: a thread cannot join itself, so it
// finishes the stop once its callback has returned and it has left the loop.
thread_local bool finishesStop = false;

// With the lifecycle's mutex held.
void joinFinishedStopper() {
    auto& life = lifecycle();
    if (life.finishedStopper == nullptr)
        return;
    life.finishedStopper->join();
    delete std::exchange(life.finishedStopper, nullptr);
}

// With the lifecycle's mutex held, when the count has just left 0.
void startLibrary() {
    vorlix_core_init();
    setMessageBlockCaching(true);
    try {
        ioService = new IoService;
    } catch (...) {
        // Counted as started without a loop; the matching stop only finalises the core.
        ioService = nullptr;
    }
}

// Takes the stopped loop down (null when the start could not build one), finalises the core and
// starts the library again when starts came meanwhile. Runs without the lifecycle's mutex, on the
// thread that made the last stop or, when that was a callback, on the callback's thread once it
// has left the loop.
void finishStop(IoService* loop) noexcept {
    std::unique_ptr<std::thread> self = loop != nullptr ? loop->releaseCurrentThread() : nullptr;
    delete loop;
    // A stopped library keeps no memory for messages to come.
    setMessageBlockCaching(false);
    vorlix_core_fini();
    auto& life = lifecycle();
    std::lock_guard lock(life.mutex);
    life.stopping = false;
    finishesStop = false;
    // An earlier one (two stops made from callbacks, with no start or stop between) has ended.
    joinFinishedStopper();
    life.finishedStopper = self.release();
    // Starts made meanwhile (from a callback, or waiting on other threads) start it again.
    if (initCount.load() != 0)
        startLibrary();
    life.stopped.notify_all();
}

// The objects attached to the loop. Not a member of the loop, so that an object can detach
// itself after the loop is gone; there is only one loop at a time, and the last stop empties it.
// Never destroyed, so that a detach during the program's exit still finds it.
struct Bound {
    std::mutex mutex;
    std::unordered_set<LoopBound*> objects;
};

Bound& bound() {
    static auto* const all = new Bound;
    return *all;
}

}  // namespace

IoService::IoService() : workGuard_(std::make_unique<WorkGuard>(get_executor())) {
    try {
        threads_.reserve(ioThreadCount);
        for (int i = 0; i < ioThreadCount; ++i) {
            threads_.push_back(std::make_unique<std::thread>([this] {
                onLoopThread = true;
                // A handler that lets an exception out must not end the thread; run() can be
                // resumed after such an exception, and returns normally once the loop is stopped.
                for (;;) {
                    try {
                        run();
                        break;
                    } catch (...) {
                    }
                }
                if (finishesStop)
                    finishStop(this);
            }));
        }
    } catch (...) {
        shutDown();
        throw;
    }
}

std::unique_ptr<std::thread> IoService::releaseCurrentThread() {
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
        if ((*it)->get_id() == std::this_thread::get_id()) {
            auto thread = std::move(*it);
            threads_.erase(it);
            return thread;
        }
    }
    return nullptr;
}

IoService::~IoService() {
    shutDown();
    // No handler runs any more, and the loop still exists: objects that were not deleted let go
    // of their sockets now, while closing them is still safe.
    detachAll();
}

void IoService::shutDown() {
    workGuard_.reset();
    stop();
    for (auto& thread : threads_) {
        if (thread->joinable())
            thread->join();
        thread.reset();
    }
    threads_.clear();
}

void IoService::attach(LoopBound& object) {
    auto& all = bound();
    std::lock_guard lock(all.mutex);
    all.objects.insert(&object);
}

void IoService::detach(LoopBound& object) noexcept {
    auto& all = bound();
    std::lock_guard lock(all.mutex);
    all.objects.erase(&object);
}

void IoService::detachAll() noexcept {
    // One at a time and without the lock while it runs, so that an object that detaches another
    // one (or itself) never finds the registry locked or a pointer that has gone stale.
    for (;;) {
        LoopBound* object = nullptr;
        {
            auto& all = bound();
            std::lock_guard lock(all.mutex);
            auto& objects = all.objects;
            if (objects.empty())
                return;
            object = *objects.begin();
            objects.erase(objects.begin());
        }
        object->detachFromLoop();
    }
}

IoService& requireIoService() {
    if (ioService == nullptr)
        throw std::runtime_error("Library not started");
    return *ioService;
}

void libraryInit() {
    auto& life = lifecycle();
    std::unique_lock lock(life.mutex);
    const bool first = initCount.fetch_add(1) == 0;
    if (!life.stopping) {
        joinFinishedStopper();
        if (first)
            startLibrary();
        return;
    }
    // The last stop is still taking the old loop down; it starts the library again when it has
    // finished and finds the count above 0. A thread of that loop (a callback) returns at once,
    // with the library not yet started again, since the stop waits for it; any other thread
    // waits and returns with the new loop running.
    if (!onLoopThread) {
        life.stopped.wait(lock, [&] { return !life.stopping; });
        joinFinishedStopper();
    }
}

void libraryFini() {
    auto& life = lifecycle();
    std::unique_lock lock(life.mutex);
    // A stop without a matching start is ignored rather than driving the count negative.
    if (initCount.load() == 0)
        return;
    // A stop that brings the count back to 0 while the last stop is still running leaves the
    // library stopped: that stop sees the count and does not start it again.
    if (initCount.fetch_sub(1) != 1 || life.stopping)
        return;
    life.stopping = true;
    IoService* loop = std::exchange(ioService, nullptr);
    if (onLoopThread) {
        // Made from a callback: its thread finishes the stop when the callback has returned.
        finishesStop = true;
        loop->stop();
        return;
    }
    lock.unlock();
    finishStop(loop);
}

int libraryInitCount() { return initCount.load(); }

}  // namespace vorlix::nw
