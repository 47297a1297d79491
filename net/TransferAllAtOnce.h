// The completion condition of the connections' composed reads and writes.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <limits>

namespace vorlix::nw {

// Asio's own transfer_all hands the kernel at most 64 KiB per system call, so a large message
// costs hundreds of calls, each with its own turn through the event loop. Offering the whole
// remainder lets each call move as much as the socket buffer takes; the operation still ends only
// when every byte is through, or on the first error.
struct TransferAllAtOnce {
    std::size_t operator()(const boost::system::error_code& error, std::size_t) const {
        return error ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

}  // namespace vorlix::nw
