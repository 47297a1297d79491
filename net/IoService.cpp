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

// Serialises the transitions between stopped and started, so that an init that only counts
// returns with the loop running even while the first init is still building it on another thread.
// Never held while the loop's threads are joined: a callback may call init or fini just then.
std::mutex lifecycleMutex;
// Set while the last stop takes the loop down, outside the lock; signalled when it is done.
bool stopping = false;
std::condition_variable stopped;

// True on the loop's own threads, which the stop waits for and which so must never wait for it.
thread_local bool onLoopThread = false;
// Set on the loop thread whose callback made the last stop: a thread cannot join itself, so it
// finishes the stop once its callback has returned and it has left the loop.
thread_local bool finishesStop = false;
// That thread, once it has finished the stop; the next start or stop joins it, so that none of
// the library's threads is still running when it returns. Guarded by lifecycleMutex.
std::thread* finishedStopper = nullptr;

// With lifecycleMutex held.
void joinFinishedStopper() {
    if (finishedStopper == nullptr)
        return;
    finishedStopper->join();
    delete std::exchange(finishedStopper, nullptr);
}

// With lifecycleMutex held, when the count has just left 0.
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
// starts the library again when starts came meanwhile. Runs without lifecycleMutex, on the thread
// that made the last stop or, when that was a callback, on the callback's thread once it has left
// the loop.
void finishStop(IoService* loop) noexcept {
    std::unique_ptr<std::thread> self = loop != nullptr ? loop->releaseCurrentThread() : nullptr;
    delete loop;
    // A stopped library keeps no memory for messages to come.
    setMessageBlockCaching(false);
    vorlix_core_fini();
    std::lock_guard lock(lifecycleMutex);
    stopping = false;
    finishesStop = false;
    // An earlier one (two stops made from callbacks, with no start or stop between) has ended.
    joinFinishedStopper();
    finishedStopper = self.release();
    // Starts made meanwhile (from a callback, or waiting on other threads) start it again.
    if (initCount.load() != 0)
        startLibrary();
    stopped.notify_all();
}

// The objects attached to the loop. Not a member of the loop, so that an object can detach
// itself after the loop is gone; there is only one loop at a time, and the last stop empties it.
std::mutex boundMutex;
std::unordered_set<LoopBound*>& boundObjects() {
    // Never destroyed, so a detach during the program's exit still finds it.
    static auto* objects = new std::unordered_set<LoopBound*>;
    return *objects;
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
    std::lock_guard lock(boundMutex);
    boundObjects().insert(&object);
}

void IoService::detach(LoopBound& object) noexcept {
    std::lock_guard lock(boundMutex);
    boundObjects().erase(&object);
}

void IoService::detachAll() noexcept {
    // One at a time and without the lock while it runs, so that an object that detaches another
    // one (or itself) never finds the registry locked or a pointer that has gone stale.
    for (;;) {
        LoopBound* object = nullptr;
        {
            std::lock_guard lock(boundMutex);
            auto& objects = boundObjects();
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
    std::unique_lock lock(lifecycleMutex);
    const bool first = initCount.fetch_add(1) == 0;
    if (!stopping) {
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
        stopped.wait(lock, [] { return !stopping; });
        joinFinishedStopper();
    }
}

void libraryFini() {
    std::unique_lock lock(lifecycleMutex);
    // A stop without a matching start is ignored rather than driving the count negative.
    if (initCount.load() == 0)
        return;
    // A stop that brings the count back to 0 while the last stop is still running leaves the
    // library stopped: that stop sees the count and does not start it again.
    if (initCount.fetch_sub(1) != 1 || stopping)
        return;
    stopping = true;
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
