// The library-wide event loop and the counted start and stop of the library.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace vorlix::nw {

inline constexpr int ioThreadCount = 4;

class IoService : public boost::asio::io_context {
public:
    IoService();
    virtual ~IoService();

    IoService(const IoService&) = delete;
    IoService& operator=(const IoService&) = delete;

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    void shutDown();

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
