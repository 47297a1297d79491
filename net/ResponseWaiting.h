// The records of outstanding requests and the blocking wait for their responses.
#pragma once

#include "Message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlix::nw {

// Deadlines are taken on the monotonic clock, so setting the system clock neither lengthens nor
// cuts a wait.
using WaitClock = std::chrono::steady_clock;

// A time-out in seconds as an absolute deadline: rounded to whole milliseconds with halves away
// from zero, then added to now. Empty means no deadline (wait
// until answered): +infinity, and any time-out whose deadline lies beyond the clock's range.
// NaN counts as 0; -infinity, and deadlines before the clock's range, give its earliest time.
std::optional<WaitClock::time_point> responseDeadline(double timeoutSeconds, WaitClock::time_point now);

// One outstanding request, shared by the waiting caller and the connection's pending requests.
struct WaitInfo {
    explicit WaitInfo(std::uint32_t id) : requestId(id) {}

    const std::uint32_t requestId;
    std::unique_ptr<Message> response;  // guarded by mutex
    bool done = false;                  // guarded by mutex
    // No response can come any more (the connection's reading or sending ended, or its handle
    // was deleted); guarded by mutex.
    bool ended = false;
    std::mutex mutex;
    std::condition_variable condition;
    // Set once a response has been stored (or the record ended) and the mutex released: a hint
    // that lets the waiter watch for its answer briefly without taking the mutex. response, done
    // and ended stay the truth.
    std::atomic<bool> answered{false};
};

// How long a waiter watches for its answer before it sleeps on the condition variable. An answer
// that comes within it (a round trip on a fast link) spares the sleep and the wake-up, two
// context switches; the watch ends at the deadline at the latest and never outlasts this, so a
// wait costs no more processor time than that, however long it lasts.
inline constexpr std::chrono::microseconds responseWatchTime{100};

// Watching pays only on a processor that would otherwise idle. Each waiting caller will want a
// processor when its answer comes, and the event loop's threads want theirs, so a caller watches
// only while the callers waiting at that moment, itself included, are no more than the
// processors that the loop's threads leave over of those the process may use (usableProcessors,
// counted once); otherwise it sleeps at once.
class Waiters {
public:
    static unsigned watchLimitFor(unsigned processors);

    explicit Waiters(unsigned watchLimit) : watchLimit_(watchLimit) {}

    // One waiting caller, counted for its scope.
    class Entry {
    public:
        explicit Entry(Waiters& waiters);
        ~Entry() { waiters_.count_.fetch_sub(1, std::memory_order_relaxed); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        bool mayWatch() const { return mayWatch_; }

    private:
        Waiters& waiters_;
        bool mayWatch_;
    };

private:
    const unsigned watchLimit_;
    std::atomic<unsigned> count_{0};
};

// Every waiting caller of the library.
Waiters& responseWaiters();

// Blocks until the record is done or ended or the deadline (none: no limit) has passed, and
// takes the response out of it; null when none came. A response stored after the deadline but
// before the last wake-up is returned.
std::unique_ptr<Message> waitForResponse(WaitInfo& info, std::optional<WaitClock::time_point> deadline);

// A connection's outstanding requests, oldest first. Its mutex is held only to append, remove or
// search, never together with a record's mutex. A failing lock ends the process where these
// cannot throw (see ExportGuard.h).
class PendingRequests {
public:
    // A record added after endAll is ended at once.
    void add(const std::shared_ptr<WaitInfo>& info);
    // Removes this very record (by identity, not by id); nothing happens when it is not there.
    void remove(const std::shared_ptr<WaitInfo>& info) noexcept;
    // The oldest record waiting for this id, or null.
    std::shared_ptr<WaitInfo> find(std::uint32_t requestId) const;

    // Makes a response (type 2, error responses included) the response of the oldest record
    // waiting for its id and wakes the waiter; an earlier response that the waiter has not taken
    // yet is freed. Returns false, leaving the message with the caller, for any other type and
    // when no record waits for it.
    bool complete(std::unique_ptr<Message>& message);

    // No response can come any more: wakes every waiter, now and later, without a response.
    void endAll() noexcept;

private:
    mutable std::mutex mutex;
    std::list<std::shared_ptr<WaitInfo>> requests;
    bool ended = false;
};

}  // namespace vorlix::nw
