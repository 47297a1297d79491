#include "ClosingSocket.h"

#include "IoService.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Its pending read and wait hold it; the first of them to end closes the socket. Both may run
// at once on two loop threads, so the socket is touched only under the mutex.
class ClosingSocket final : public std::enable_shared_from_this<ClosingSocket>, private LoopBound {
public:
    ClosingSocket(IoService& loop, tcp::socket s) : socket(std::move(s)), timer(std::in_place, loop) {
        loop.attach(*this);
    }
    ~ClosingSocket() { IoService::detach(*this); }

    void start() {
        std::lock_guard lock(mutex);
        error_code ignored;
        socket->shutdown(tcp::socket::shutdown_send, ignored);
        timer->expires_after(closingTime);
        timer->async_wait([self = shared_from_this()](const error_code& error) {
            if (!error)
                self->close(true);
        });
        readOn();
    }

private:
    // With mutex held.
    void readOn() {
        auto handler = [self = shared_from_this()](const error_code& error, std::size_t) { self->handleRead(error); };
        socket->async_read_some(boost::asio::buffer(sink), std::move(handler));
    }

    void handleRead(const error_code& error) {
        if (!error) {
            std::lock_guard lock(mutex);
            if (!socket)
                return;
            try {
                readOn();
                return;
            } catch (...) {
                // No memory for the next read: closed below, as the handler must not throw.
            }
        }
        // The peer's end of stream (or a reset): nothing more comes, so the close is clean.
        close(false);
    }

    void close(bool abortive) noexcept {
        std::lock_guard lock(mutex);
        if (!socket)
            return;
        error_code ignored;
        if (abortive)
            socket->set_option(tcp::socket::linger(true, 0), ignored);
        socket->close(ignored);
        socket.reset();
        try {
            timer->cancel();
        } catch (...) {
            // Its wait then finds the socket gone.
        }
    }

    // The last stop: the kernel delivers what is left without us.
    void detachFromLoop() noexcept override {
        std::lock_guard lock(mutex);
        if (socket) {
            error_code ignored;
            socket->close(ignored);
        }
        socket.reset();
        timer.reset();
    }

    std::mutex mutex;
    std::optional<tcp::socket> socket;
    std::optional<boost::asio::steady_timer> timer;
    std::array<std::uint8_t, 4096> sink{};
};

}  // namespace

void closeGracefully(tcp::socket socket) noexcept {
    try {
        auto& context = boost::asio::query(socket.get_executor(), boost::asio::execution::context);
        std::make_shared<ClosingSocket>(static_cast<IoService&>(context), std::move(socket))->start();
    } catch (...) {
        // No memory to wait: the socket closes with its local (or with the half-made object).
    }
}

}  // namespace vorlix::nw
