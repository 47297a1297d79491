// Completion handlers that continue the work of the handler that starts them.
#pragma once

#include <utility>

namespace vorlix::nw {

// The next read or write of a chain, started from the completion of the one before. When the
// socket can serve it at once, the event loop queues its completion on the thread that started
// it instead of waking another thread for it: the hand-off between threads is the largest cost
// of a small message. The completion still goes to the back of the loop's queue, so other
// connections keep their turn; started from outside the loop it is an ordinary completion.
template <typename Handler>
struct Continuation {
    Handler handler;

    template <typename... Args>
    void operator()(Args&&... args) {
        handler(std::forward<Args>(args)...);
    }

    friend bool asio_handler_is_continuation(Continuation*) { return true; }
};

template <typename Handler>
Continuation<Handler> continuation(Handler handler) {
    return Continuation<Handler>{std::move(handler)};
}

}  // namespace vorlix::nw
