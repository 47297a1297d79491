// The one place where internal failures become status codes: every export runs its body through
// exportGuard, so no exception ever crosses the C interface.
//
// A lock that fails (a std::mutex throws only when misused, a thread locking what it holds) is a
// bug, not a condition to handle: it becomes statusFailed here like any failure, and where the
// library cannot throw (ending waits, releasing a callback, closing) it ends the process.
#pragma once

#include "Handles.h"
#include "Status.h"

#include <cstdint>

namespace vorlix::nw {

template <typename Body>
std::int32_t exportGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return statusFailed;
    }
}

// The exports that make an object: statusNullArgument when out is null, with nothing made;
// otherwise make() runs under exportGuard and *out is written only once the object exists, so
// that a failure (make() returning null or throwing) leaves it as it was.
template <typename Handle, typename Make>
std::int32_t handOut(Handle** out, Make&& make) noexcept {
    if (out == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        auto object = make();
        if (object == nullptr)
            return statusFailed;
        *out = toHandle(object.release());
        return statusOk;
    });
}

}  // namespace vorlix::nw
