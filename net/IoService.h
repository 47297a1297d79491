// The library-wide event loop and the counted start and stop of the library.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace vorlix::nw {

inline constexpr int ioThreadCount = 4;

// An object that holds sockets (or timers) on the event loop and may, against the rules, still
// exist when the last stop destroys the loop. An I/O object that outlives its loop touches freed
// memory when it is closed or destroyed, so such objects are attached to the loop while they hold
// I/O objects and detached when they let them go:
// - IoService::attach when the I/O objects are made, IoService::detach (safe at any time, also
//   after the loop is gone) when the object goes.
// - The last stop, once the loop's threads have ended and before the loop itself is destroyed,
//   calls detachFromLoop() on every object still attached, one at a time, each exactly once and
//   after removing it from the registry. The object must then close and destroy (not merely
//   close) every I/O object it has on the loop and refuse to arm anything afterwards, so that
//   its later destructor, and every later call, only frees memory. Handlers still queued on the
//   loop are destroyed unrun afterwards, releasing what they hold.
// - detachFromLoop() runs on the stopping thread while no handler runs; it must attach nothing
//   (detaching, itself or another object, is fine). An object being destroyed on another thread
//   at that moment is the caller's fault: everything is deleted before the last stop begins, or
//   after it has returned.
class LoopBound {
public:
    virtual void detachFromLoop() noexcept = 0;

protected:
    LoopBound() = default;
    ~LoopBound() = default;
    LoopBound(const LoopBound&) = delete;
    LoopBound& operator=(const LoopBound&) = delete;
};

class IoService : public boost::asio::io_context {
public:
    IoService();
    virtual ~IoService();

    IoService(const IoService&) = delete;
    IoService& operator=(const IoService&) = delete;

    // Registers an object whose I/O objects are bound to this loop (see LoopBound). May throw
    // std::bad_alloc, leaving the object unregistered.
    void attach(LoopBound& object);

    // Unregisters the object; nothing happens when it is not registered (never attached, or
    // already detached by the last stop). Needs no loop, so a destructor can call it at any time.
    static void detach(LoopBound& object) noexcept;

    // The calling thread's own object when it is one of the loop's threads, taken out of the
    // list so that destroying the loop does not join it; else null. For the stop made from a
    // callback, which finishes on that thread.
    std::unique_ptr<std::thread> releaseCurrentThread();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    void shutDown();
    static void detachAll() noexcept;

    std::vector<std::unique_ptr<std::thread>> threads_;
    std::unique_ptr<WorkGuard> workGuard_;
};

// The one event loop while the library is started, else null.
extern IoService* ioService;

// The event loop that new objects bind to; throws std::runtime_error when the library is not
// started (or started without a loop because building it failed).
IoService& requireIoService();

void libraryInit();
void libraryFini();

// Number of starts not yet matched by a stop.
int libraryInitCount();

}  // namespace vorlix::nw
