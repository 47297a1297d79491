#include "ResponseWaiting.h"
#include "IoService.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vorlix::nw {

static_assert(std::is_same_v<WaitClock::duration, std::chrono::nanoseconds>,
              "deadlines are counted in nanoseconds as a signed 64-bit number");

std::optional<WaitClock::time_point> responseDeadline(double timeoutSeconds, WaitClock::time_point now) {
    const double milliseconds = timeoutSeconds * 1000.0;
    if (std::isnan(milliseconds))
        return now;
    // Beyond the 64-bit range the time-out is infinite for all practical purposes.
    if (milliseconds >= 0x1p63)
        return std::nullopt;
    if (milliseconds < -0x1p63)
        return WaitClock::time_point::min();
    const std::int64_t wholeMilliseconds = std::llround(milliseconds);  // halves away from zero
    std::int64_t nanoseconds = 0;
    std::int64_t deadline = 0;
    if (__builtin_mul_overflow(wholeMilliseconds, std::int64_t{1'000'000}, &nanoseconds) ||
        __builtin_add_overflow(now.time_since_epoch().count(), nanoseconds, &deadline)) {
        if (wholeMilliseconds > 0)
            return std::nullopt;
        return WaitClock::time_point::min();
    }
    return WaitClock::time_point(WaitClock::duration(deadline));
}

namespace {

inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Returns once the record is answered, responseWatchTime has passed or the deadline has come.
void watchForAnswer(const WaitInfo& info, std::optional<WaitClock::time_point> deadline) {
    auto watch = std::chrono::duration_cast<WaitClock::duration>(responseWatchTime);
    if (deadline) {
        // Compared before subtracting: a deadline may be the clock's earliest time.
        const auto now = WaitClock::now();
        if (*deadline <= now)
            return;
        watch = std::min(watch, *deadline - now);
    }
    const auto end = WaitClock::now() + watch;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (info.answered.load(std::memory_order_acquire))
                return;
            relaxProcessor();
        }
        // No yield between looks: a caller watches only while processors are left over for the
        // loop's threads (Waiters), and a system call per look delays seeing the answer
        // (measured: a tenth fewer round trips per second with one).
        if (WaitClock::now() >= end)
            return;
    }
}

}  // namespace

unsigned Waiters::watchLimitFor(unsigned processors) {
    constexpr auto loopThreads = static_cast<unsigned>(ioThreadCount);
    return processors > loopThreads ? processors - loopThreads : 0;
}

Waiters::Entry::Entry(Waiters& waiters)
    : waiters_(waiters), mayWatch_(waiters.count_.fetch_add(1, std::memory_order_relaxed) < waiters.watchLimit_) {}

Waiters& responseWaiters() {
    static Waiters waiters(Waiters::watchLimitFor(usableProcessors()));
    return waiters;
}

std::unique_ptr<Message> waitForResponse(WaitInfo& info, std::optional<WaitClock::time_point> deadline) {
    const Waiters::Entry waiting(responseWaiters());
    if (waiting.mayWatch())
        watchForAnswer(info, deadline);
    std::unique_lock lock(info.mutex);
    while (!info.done && !info.ended) {
        if (!deadline) {
            info.condition.wait(lock);
            continue;
        }
        // Read again after every wake-up: an early one is spurious and waits for the same deadline.
        if (WaitClock::now() >= *deadline)
            break;
        info.condition.wait_until(lock, *deadline);
    }
    // done decides, also when the answer came after the deadline but before this last wake-up.
    return info.done ? std::move(info.response) : nullptr;
}

void PendingRequests::add(const std::shared_ptr<WaitInfo>& info) {
    {
        std::lock_guard lock(mutex);
        if (!ended) {
            requests.push_back(info);
            return;
        }
    }
    {
        std::lock_guard lock(info->mutex);
        info->ended = true;
    }
    info->answered.store(true, std::memory_order_release);
}

void PendingRequests::remove(const std::shared_ptr<WaitInfo>& info) noexcept {
    std::lock_guard lock(mutex);
    auto found = std::find(requests.begin(), requests.end(), info);
    if (found != requests.end())
        requests.erase(found);
}

std::shared_ptr<WaitInfo> PendingRequests::find(std::uint32_t requestId) const {
    std::lock_guard lock(mutex);
    auto found = std::find_if(requests.begin(), requests.end(),
                              [requestId](const auto& entry) { return entry->requestId == requestId; });
    return found == requests.end() ? nullptr : *found;
}

bool PendingRequests::complete(std::unique_ptr<Message>& message) {
    // Found under the list's mutex, completed under the record's: the two are never held together.
    if (message->type() != static_cast<int>(MessageType::Response))
        return false;
    std::shared_ptr<WaitInfo> info = find(message->requestId());
    if (info == nullptr)
        return false;
    {
        std::lock_guard lock(info->mutex);
        // An earlier answer that the waiter has not taken yet is freed and replaced.
        info->response = std::move(message);
        info->done = true;
    }
    // After the mutex is released, so that a waiter who sees it takes the mutex uncontended.
    info->answered.store(true, std::memory_order_release);
    info->condition.notify_one();
    return true;
}

void PendingRequests::endAll() noexcept {
    std::list<std::shared_ptr<WaitInfo>> waiting;
    {
        std::lock_guard lock(mutex);
        ended = true;
        // Taken out whole, which allocates nothing; a waiter's own withdrawal then finds nothing.
        waiting.splice(waiting.end(), requests);
    }
    for (const auto& info : waiting) {
        {
            std::lock_guard lock(info->mutex);
            info->ended = true;
        }
        info->answered.store(true, std::memory_order_release);
        info->condition.notify_one();
    }
}

}  // namespace vorlix::nw
