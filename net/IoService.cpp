#include "IoService.h"

#include "vorlix_core.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace vorlix::nw {

IoService* ioService = nullptr;

namespace {

std::atomic<int> initCount{0};

// Serialises the transitions between stopped and started, so that an init that only counts
// returns with the loop running even while the first init is still building it on another thread.
std::mutex lifecycleMutex;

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
                // A handler that lets an exception out must not end the thread; run() can be
                // resumed after such an exception, and returns normally once the loop is stopped.
                for (;;) {
                    try {
                        run();
                        return;
                    } catch (...) {
                    }
                }
            }));
        }
    } catch (...) {
        shutDown();
        throw;
    }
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
    std::lock_guard lock(lifecycleMutex);
    if (initCount.fetch_add(1) != 0)
        return;
    vorlix_core_init();
    try {
        ioService = new IoService;
    } catch (...) {
        // Counted as started without a loop; the matching stop only finalises the core.
        ioService = nullptr;
    }
}

void libraryFini() {
    std::lock_guard lock(lifecycleMutex);
    // A stop without a matching start is ignored rather than driving the count negative.
    if (initCount.load() == 0)
        return;
    if (initCount.fetch_sub(1) != 1)
        return;
    delete ioService;
    ioService = nullptr;
    vorlix_core_fini();
}

int libraryInitCount() { return initCount.load(); }

}  // namespace vorlix::nw
