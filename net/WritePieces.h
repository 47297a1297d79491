// How much of a message one system call of the write chain offers the kernel.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>

namespace vorlix::nw {

// Asio's own transfer_all offers at most 64 KiB per call, so a large message costs hundreds of
// calls, each with its own turn through the event loop. Offering it all at once is no better: the
// kernel holds the socket locked while it copies, and the acknowledgements that come meanwhile
// wait, so the window opens late. A megabyte per call keeps both going (measured over loopback).
inline constexpr std::size_t maxWritePiece = 1024 * 1024;

// The completion condition of the composed writes: the next piece, until every byte is through
// or the first error.
struct TransferInPieces {
    std::size_t operator()(const boost::system::error_code& error, std::size_t) const {
        return error ? 0 : maxWritePiece;
    }
};

}  // namespace vorlix::nw
