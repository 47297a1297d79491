// Waiting for a callback that runs on another thread without ever closing a ring of such waits.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorlix::nw {

// Which thread waits for a callback running on which other thread. A deletion that waits for a
// running callback must not close a ring: A's callback deleting B while B's callback deletes A,
// each on its own thread, would wait for each other for ever. Every such wait of the library
// goes through here, whatever kind of object it is for, so rings across kinds are seen too:
// - begin() before waiting for the callback running on another thread; when it returns false,
//   waiting would close a ring, so the caller must not wait (and says so to its caller).
// - end() once the wait is over (or given up).
// - released() on the callback's own thread right after each callback that someone may wait
//   for has returned, before the waiter is told, and under the lock with which a waiter finds
//   the callback running and calls begin(), so that a wait that has begun is seen. It costs one
//   atomic load while nobody waits.
class CallbackWaits {
public:
    // Records that this thread waits for the callback running on `running`; false, recording
    // nothing, when that thread already waits, directly or through others, for this one.
    static bool begin(std::thread::id running);

    static void end() noexcept;

    // The callback on this thread has returned: whoever waited for it waits no longer, even
    // before it has woken up to say so, so it never counts as waiting in a ring it is not in.
    static void released() noexcept;
};

// The one wait of the library for a callback running on another thread. With lock held, which
// the callback's thread takes to clear what it runs and notify returned, waits until done().
// Returns at once when no callback runs (running is the default id), from inside the callback
// itself (the call under way is the caller's own), and when the wait would close a ring or
// cannot be noted for want of memory: not waiting is safer than a wait that may close a ring.
template <typename Done>
void waitForCallback(std::thread::id running, std::unique_lock<std::mutex>& lock, std::condition_variable& returned,
                     Done done) {
    if (running == std::thread::id() || running == std::this_thread::get_id())
        return;
    try {
        if (!CallbackWaits::begin(running))
            return;
    } catch (...) {
        return;
    }
    returned.wait(lock, done);
    CallbackWaits::end();
}

}  // namespace vorlix::nw
