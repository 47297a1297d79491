#include "ClosingSocket.h"

#include "IoService.h"
#include "PeerInput.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;
using Clock = boost::asio::steady_timer::clock_type;

namespace {

// How often a waiting socket looks whether the peer has taken everything: soon at first, since
// a peer that reads takes it in moments, then ever less often.
constexpr std::chrono::milliseconds firstLook{4};
constexpr std::chrono::milliseconds longestLook{1000};

// At most this much input is dropped at a close; a peer that has sent more than that may see a
// reset, which then drops nothing of ours.
constexpr std::size_t dropLimit = 256 * 1024;

// The system holds no byte of ours that the peer has not acknowledged, sent or not.
bool allDelivered(tcp::socket& socket) noexcept {
    int held = 0;
    return ::ioctl(socket.native_handle(), SIOCOUTQ, &held) == 0 && held == 0;
}

// Drops the input already waiting (up to dropLimit), then closes: a socket closed with unread
// input resets the connection, one closed without ends the stream after what it still holds.
void closeQuietly(tcp::socket& socket) noexcept {
    std::array<std::uint8_t, 16 * 1024> bytes;
    for (std::size_t dropped = 0; dropped < dropLimit;) {
        const ssize_t got = ::recv(socket.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT);
        if (got <= 0)
            break;
        dropped += static_cast<std::size_t>(got);
    }
    error_code ignored;
    socket.close(ignored);
}

class ClosingSocket;

// The sockets that wait for their peer, the longest waiting first. Never destroyed, so that a
// socket that goes during the program's exit still finds it.
struct Waiting {
    std::mutex mutex;
    std::list<ClosingSocket*> sockets;
};

Waiting& waiting() {
    static auto* all = new Waiting;
    return *all;
}

// Its pending read and wait hold it; the read, or a look of the wait, closes the socket. Both may
// run at once on two loop threads, so the socket is touched only under the mutex. Its mutex is
// taken before that of Waiting, never the other way round.
class ClosingSocket final : public std::enable_shared_from_this<ClosingSocket>, private LoopBound {
public:
    ClosingSocket(IoService& loop, tcp::socket s) : socket(std::move(s)), timer(std::in_place, loop) {
        loop.attach(*this);
    }
    ~ClosingSocket() {
        IoService::detach(*this);
        leaveWaiting();
    }

    void start() {
        {
            std::lock_guard lock(mutex);
            error_code ignored;
            socket->shutdown(tcp::socket::shutdown_send, ignored);
            deadline = Clock::now() + closingTime;
            joinWaiting();
            lookLater();
            readOn();
        }
        while (auto oldest = takeOldestBeyond(closingSocketLimit()))
            oldest->closeAtOnce();
    }

private:
    // With mutex held.
    void readOn() {
        auto handler = [self = shared_from_this()](const error_code& error, std::size_t) { self->handleRead(error); };
        socket->async_read_some(boost::asio::buffer(sink), std::move(handler));
    }

    void handleRead(const error_code& error) {
        std::lock_guard lock(mutex);
        if (!socket)
            return;
        if (!error) {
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

    // With mutex held.
    void lookLater() {
        timer->expires_at(std::min(Clock::now() + interval, deadline));
        interval = std::min(2 * interval, longestLook);
        timer->async_wait([self = shared_from_this()](const error_code& error) {
            if (!error)
                self->look();
        });
    }

    void look() {
        std::lock_guard lock(mutex);
        if (!socket)
            return;
        // Closed while the peer still sends, the socket would reset the connection.
        if (allDelivered(*socket) && peerHasStoppedSending(socket->native_handle()))
            return close(false);
        if (Clock::now() >= deadline)
            return close(true);
        try {
            lookLater();
        } catch (...) {
            // No memory to wait on: closed at once, what the system holds still goes out.
            close(false);
        }
    }

    void closeAtOnce() noexcept {
        std::lock_guard lock(mutex);
        close(false);
    }

    // With mutex held.
    void close(bool abortive) noexcept {
        if (!socket)
            return;
        error_code ignored;
        if (abortive) {
            socket->set_option(tcp::socket::linger(true, 0), ignored);
            socket->close(ignored);
        } else {
            closeQuietly(*socket);
        }
        socket.reset();
        try {
            timer->cancel();
        } catch (...) {
            // Its wait then finds the socket gone.
        }
        leaveWaiting();
    }

    // The last stop: the kernel delivers what is left without us.
    void detachFromLoop() noexcept override {
        std::lock_guard lock(mutex);
        if (socket)
            closeQuietly(*socket);
        socket.reset();
        timer.reset();
        leaveWaiting();
    }

    // May throw std::bad_alloc, leaving it out.
    void joinWaiting() {
        auto& all = waiting();
        std::lock_guard lock(all.mutex);
        place = all.sockets.insert(all.sockets.end(), this);
    }

    void leaveWaiting() noexcept {
        auto& all = waiting();
        std::lock_guard lock(all.mutex);
        if (place)
            all.sockets.erase(*place);
        place.reset();
    }

    // The socket waiting longest while more than limit wait, taken out of Waiting; else null.
    static std::shared_ptr<ClosingSocket> takeOldestBeyond(std::size_t limit) noexcept {
        auto& all = waiting();
        std::lock_guard lock(all.mutex);
        while (all.sockets.size() > limit) {
            ClosingSocket* oldest = all.sockets.front();
            all.sockets.pop_front();
            oldest->place.reset();
            // Null when it is being destroyed, which closes it anyway.
            if (auto living = oldest->weak_from_this().lock())
                return living;
        }
        return nullptr;
    }

    std::mutex mutex;
    std::optional<tcp::socket> socket;
    std::optional<boost::asio::steady_timer> timer;
    Clock::time_point deadline;
    // Until the next look after this one.
    std::chrono::milliseconds interval = firstLook;
    std::array<std::uint8_t, 4096> sink{};
    // Its entry in Waiting while it is there; guarded by the mutex of Waiting.
    std::optional<std::list<ClosingSocket*>::iterator> place;
};

}  // namespace

void closeGracefully(tcp::socket socket) noexcept {
    if (allDelivered(socket) && peerHasStoppedSending(socket.native_handle())) {
        error_code ignored;
        socket.close(ignored);
        return;
    }
    try {
        auto& context = boost::asio::query(socket.get_executor(), boost::asio::execution::context);
        std::make_shared<ClosingSocket>(static_cast<IoService&>(context), std::move(socket))->start();
    } catch (...) {
        // No memory to wait: the socket closes with its local (or with the half-made object).
    }
}

std::size_t closingSocketLimit() noexcept {
    rlimit descriptors{};
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 ? descriptors.rlim_cur : 1024;
    return static_cast<std::size_t>(std::max<rlim_t>(16, soft / 4));
}

}  // namespace vorlix::nw
